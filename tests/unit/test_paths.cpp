// Path and caption helpers on a real folder tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/paths.h"

using namespace hv;

TEST(Paths, TrueCasePathSpellsExistingComponentsAsStored) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = QDir(tmp.path()).canonicalPath();
    ASSERT_TRUE(QDir(root).mkpath("Movies/New"));
    QFile f(root + "/Movies/New/Film.hvx");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QDir(root).mkpath("both/Case"));
    ASSERT_TRUE(QDir(root).mkpath("both/case"));

    struct Case {
        QString in, out;
    } cases[] = {
        {root + "/movies/NEW/film.HVX", root + "/Movies/New/Film.hvx"},
        {root + "/Movies/New/Film.hvx", root + "/Movies/New/Film.hvx"},
        {root + "/MOVIES/new/", root + "/Movies/New/"},
        // Missing components keep their spelling, and so does everything below them.
        {root + "/movies/Missing/film.hvx", root + "/Movies/Missing/film.hvx"},
        // Where both spellings exist, the one written is the one meant.
        {root + "/both/case", root + "/both/case"},
        {root + "/both/Case", root + "/both/Case"},
        {root + "/movies/./new/../New/film.hvx", root + "/Movies/New/Film.hvx"},
        {"/", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(TrueCasePath(c.in), c.out) << c.in.toStdString();

    // A relative path is taken from the current folder.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    EXPECT_EQ(TrueCasePath("movies/new/FILM.hvx"), root + "/Movies/New/Film.hvx");
    QDir::setCurrent(cwd);
}

TEST(Paths, AmpersandsAndFolderForms) {
    EXPECT_EQ(EscapeAmpersands("/media/Tom & Jerry"), "/media/Tom && Jerry");
    EXPECT_EQ(UnescapeAmpersands(EscapeAmpersands("a&&b&c")), "a&&b&c");
    EXPECT_EQ(WithoutTrailingSlash("/"), "/");
    EXPECT_EQ(WithoutTrailingSlash("C:/"), "C:/");
    EXPECT_EQ(WithoutTrailingSlash("/home/me/"), "/home/me");
    EXPECT_EQ(WithTrailingSlash("/home/me"), "/home/me/");
    EXPECT_TRUE(IsDriveRoot("/"));
    EXPECT_TRUE(IsDriveRoot("d:/"));
    EXPECT_FALSE(IsDriveRoot("/home/"));
}

// The root-folder rules take the home folder and every mount point for drive roots, as the
// File Tree lists them; folders below them are plain folders.
TEST(Paths, DriveRootsIncludeHomeAndVolumes) {
    QTemporaryDir home;
    QTemporaryDir other;
    ASSERT_TRUE(home.isValid() && other.isValid());
    const QString h = QDir(home.path()).canonicalPath();
    ASSERT_TRUE(QDir(h).mkpath("Movies"));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(h));
    struct Case {
        QString path;
        bool root;
    } cases[] = {
        {"/", true},
        {"c:/", true},
        {h, true},
        {h + "/", true},
        {"/proc/", true},
        {h + "/Movies/", false},
        {h + "/Movies", false},
        {other.path() + "/", false},
        {"", false},
        {"Movies/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDriveRoot(c.path), c.root) << c.path.toStdString();
    // A trailing "/" is dropped from the home folder like from any folder but "/" and "C:/".
    EXPECT_EQ(WithoutTrailingSlash(h + "/"), h);
    qputenv("HOME", savedHome);
}

// Characters that would not be seen, or would break a line or turn the text around, are written
// out; everything else, other scripts and the emoji included, is shown as it is.
TEST(Paths, ShownNameWritesOutWhatWouldNotBeSeen) {
    const struct {
        QString name, shown;
    } cases[] = {
        {"Film.avi", "Film.avi"},
        {"Film.avi\nOther.avi", "Film.avi\\nOther.avi"},
        {"Hidden\rcr.avi", "Hidden\\rcr.avi"},
        {"Tab\there.avi", "Tab\\there.avi"},
        {QString("a") + QChar(0) + "b", "a\\0b"},
        {"Esc\x1b[31mred.avi", "Esc\\x1b[31mred.avi"},
        {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
        {QString("nel") + QChar(0x85) + "csi" + QChar(0x9B) + "nbsp" + QChar(0xA0),
         "nel\\x85csi\\x9bnbsp" + QString(QChar(0xA0))},
        {QString("line") + QChar(0x2028) + "para" + QChar(0x2029), "line\\u2028para\\u2029"},
        {QString("movie") + QChar(0x202E) + "iva.exe", "movie\\u202eiva.exe"},
        {QString("iso") + QChar(0x2066) + "x" + QChar(0x2069), "iso\\u2066x\\u2069"},
        {QString::fromUtf8("\xd7\xa1\xd7\xa8\xd7\x98.avi \xf0\x9f\x8e\xac"),
         QString::fromUtf8("\xd7\xa1\xd7\xa8\xd7\x98.avi \xf0\x9f\x8e\xac")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownName(c.name), c.shown) << c.shown.toStdString();
        EXPECT_EQ(ShownPath("/m/" + c.name), "/m/" + c.shown) << c.shown.toStdString();
    }
    // Shortened after writing out: both ends stay in view.
    const QString shown = ShownPath("/" + QString(300, '\n') + "movie.avi");
    EXPECT_EQ(shown.size(), 241);
    EXPECT_TRUE(shown.startsWith("/\\n\\n"));
    EXPECT_TRUE(shown.endsWith("\\nmovie.avi"));
}

// Messages lay out every character: a long path keeps its start and its file name, and never
// half of a character pair.
TEST(Paths, ShownPathShortensLongPathsInTheMiddle) {
    EXPECT_EQ(ShownPath("/m/a.avi"), "/m/a.avi");
    const QString fits = "/" + QString(259, 'a');
    EXPECT_EQ(ShownPath(fits), fits);
    const QString longPath = "/start/" + QString(10'000'000, 'x') + "/movie.avi";
    const QString shown = ShownPath(longPath);
    EXPECT_EQ(shown.size(), 241);
    EXPECT_TRUE(shown.startsWith("/start/xx"));
    EXPECT_TRUE(shown.endsWith("xx/movie.avi"));
    EXPECT_EQ(shown[100], QChar(0x2026));
    const QString pairs = QString(200, 'a') + QString::fromUtf8("\xf0\x9f\x8e\xac").repeated(100); // U+1F3AC
    const QString cut = ShownPath("/" + QString(98, 'a') + pairs);
    EXPECT_TRUE(cut.isValidUtf16());
    EXPECT_TRUE(ShownPath(pairs + QString(139, 'z')).isValidUtf16());
}
