// The desktop trash on real folders: which trash folder a file goes to, and that folders another
// user made (or can write, or put in place as a link) are never used nor written into.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filebytes.h"
#include "platform/trash.h"

using namespace hv;

namespace {

// The owner of the folders another user made.
constexpr unsigned Other = 4242;
constexpr unsigned Own = ~0u; // the test's own user

struct Folder {
    const char* path; // relative to the test's folder
    mode_t mode;
    unsigned owner = Own;
};

struct Link {
    const char* path;
    const char* target;
};

struct Case {
    const char* name;
    std::vector<Folder> folders;
    std::vector<Link> links;
    const char* trash; // the trash folder the file goes to; nullptr: the file stays
    const char* why;   // part of the reason when it stays
};

class TrashTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString top;
    QByteArray uid = QByteArray::number(uint(::getuid()));
    const QByteArray content = QByteArray(5000, 'm');

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Other users' folders are made by giving them away, which only the administrator can.
        if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to make folders of another user";
        top = QDir(dir.path()).canonicalPath();
    }

    // "U" stands for the user's id, "{TOP}" for the test's folder.
    QString Expand(const char* rel) const {
        return QString::fromLatin1(QByteArray(rel).replace("U", uid)).replace(QStringLiteral("{TOP}"), top);
    }
    QByteArray Local(const char* rel) const { return QFile::encodeName(top + '/' + Expand(rel)); }

    // Every entry under the test's folder, links not followed.
    QSet<QString> Entries() const {
        QSet<QString> all;
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) all.insert(it.next().mid(top.size() + 1));
        return all;
    }

    void Make(const Case& c) {
        for (const Folder& f : c.folders) {
            const QByteArray path = Local(f.path);
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0) << f.path;
            ASSERT_EQ(::chmod(path.constData(), f.mode), 0);
            if (f.owner != Own) {
                ASSERT_EQ(::chown(path.constData(), f.owner, f.owner), 0);
            }
        }
        for (const Link& l : c.links) ASSERT_EQ(::symlink(l.target, Local(l.path).constData()), 0) << l.path;
        ASSERT_TRUE(QDir(top).mkdir("Movies"));
        WriteAll(top + "/Movies/trip movie.avi", content);
    }

    // Each case starts from an empty folder.
    void Empty() const {
        for (const QString& name : QDir(top).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (QFileInfo(top + '/' + name).isSymLink()) {
                ASSERT_TRUE(QFile::remove(top + '/' + name));
            } else {
                ASSERT_TRUE(QDir(top + '/' + name).removeRecursively());
            }
        }
    }

    // Trashes Movies/trip movie.avi with `trashIt` and checks where it went (`recorded`: the
    // original path its record holds), and that nothing but the trash it went to changed.
    template <typename TrashIt>
    void Check(const Case& c, const QString& recorded, TrashIt trashIt) {
        SCOPED_TRACE(c.name);
        Make(c);
        const QSet<QString> before = Entries();
        QString reason;
        const bool moved = trashIt(top + "/Movies/trip movie.avi", &reason);
        const QSet<QString> after = Entries();
        if (!c.trash) {
            EXPECT_FALSE(moved);
            EXPECT_TRUE(reason.contains(Expand(c.why))) << reason.toStdString();
            EXPECT_EQ(after, before); // nothing made, the file where it was
            EXPECT_EQ(ReadAll(top + "/Movies/trip movie.avi"), content);
            return;
        }
        ASSERT_TRUE(moved) << reason.toStdString();
        const QString trash = Expand(c.trash);
        EXPECT_EQ(before - after, QSet<QString>{"Movies/trip movie.avi"});
        for (const QString& made : after - before)
            EXPECT_TRUE(made == trash || made.startsWith(trash + '/')) << made.toStdString();
        EXPECT_EQ(ReadAll(top + '/' + trash + "/files/trip movie.avi"), content);
        const QByteArray info = ReadAll(top + '/' + trash + "/info/trip movie.avi.trashinfo");
        EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + recorded.toUtf8() + "\nDeletionDate=")) << info.data();
    }
};

// A volume's trash: the administrator's shared .Trash (root's real folder with the sticky bit)
// holds a folder for each user; otherwise, or when that is not the user's own, .Trash-UID; otherwise
// the file stays where it is.
TEST_F(TrashTest, VolumeTrashUsesOnlyTheUsersOwnFolders) {
    const Case cases[] = {
        {"nothing there yet", {}, {}, ".Trash-U", nullptr},
        {"shared .Trash", {{".Trash", 01777}}, {}, ".Trash/U", nullptr},
        {"shared .Trash with the user's folder", {{".Trash", 01777}, {".Trash/U", 0755}, {".Trash/U/files", 0700}},
         {}, ".Trash/U", nullptr},
        {".Trash without the sticky bit", {{".Trash", 0777}}, {}, ".Trash-U", nullptr},
        // Its owner may rename anything in it: only the administrator's counts.
        {".Trash sticky but another user's", {{".Trash", 01777, Other}}, {}, ".Trash-U", nullptr},
        {".Trash a link", {{"admin", 01777}}, {{".Trash", "admin"}}, ".Trash-U", nullptr},
        {".Trash/UID another user's",
         {{".Trash", 01777}, {".Trash/U", 0700, Other}, {".Trash/U/files", 0700, Other}, {".Trash/U/info", 0700, Other}},
         {},
         ".Trash-U",
         nullptr},
        {".Trash/UID writable by its group", {{".Trash", 01777}, {".Trash/U", 0770}}, {}, ".Trash-U", nullptr},
        {".Trash/UID a link", {{".Trash", 01777}, {"mine", 0700}}, {{".Trash/U", "../mine"}}, ".Trash-U", nullptr},
        {"files/ another user's", {{".Trash", 01777}, {".Trash/U", 0700}, {".Trash/U/files", 0700, Other}}, {},
         ".Trash-U", nullptr},
        {"info/ another user's", {{".Trash", 01777}, {".Trash/U", 0700}, {".Trash/U/info", 0700, Other}}, {},
         ".Trash-U", nullptr},
        {"info/ writable by everyone", {{".Trash", 01777}, {".Trash/U", 0700}, {".Trash/U/info", 0777}}, {},
         ".Trash-U", nullptr},
        {"files/ a link", {{".Trash", 01777}, {".Trash/U", 0700}, {"mine", 0700}}, {{".Trash/U/files", "../../mine"}},
         ".Trash-U", nullptr},
        {".Trash-UID the user's", {{".Trash-U", 0755}, {".Trash-U/info", 0700}}, {}, ".Trash-U", nullptr},
        {".Trash-UID another user's", {{".Trash-U", 0700, Other}}, {}, nullptr, ".Trash-U belongs to another user"},
        {".Trash-UID writable by everyone", {{".Trash-U", 0777}}, {}, nullptr, ".Trash-U can be written by other users"},
        {".Trash-UID/files another user's", {{".Trash-U", 0700}, {".Trash-U/files", 0700, Other}}, {}, nullptr,
         ".Trash-U/files belongs to another user"},
        {".Trash-UID a link", {{"mine", 0700}}, {{".Trash-U", "mine"}}, nullptr, ".Trash-U is a symbolic link"},
        {"both another user's", {{".Trash", 01777}, {".Trash/U", 0700, Other}, {".Trash-U", 0700, Other}}, {}, nullptr,
         "{TOP}/.Trash/U belongs to another user; the folder {TOP}/.Trash-U belongs"},
    };
    for (const Case& c : cases) {
        // The test's folder stands for the volume.
        Check(c, "Movies/trip%20movie.avi", [&](const QString& path, QString* reason) {
            return MoveToVolumeTrash(path, top, uint(::getuid()), reason);
        });
        Empty();
    }
}

// The home trash ($XDG_DATA_HOME/Trash) has no other place to fall back to: used only when it
// and its files/ and info/ are the user's own, otherwise the file stays.
TEST_F(TrashTest, HomeTrashUsesOnlyTheUsersOwnFolders) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const Case cases[] = {
        {"nothing there yet", {{"data", 0700}}, {}, "data/Trash", nullptr},
        {"the user's", {{"data", 0700}, {"data/Trash", 0700}, {"data/Trash/files", 0755}}, {}, "data/Trash", nullptr},
        {"another user's", {{"data", 0700}, {"data/Trash", 0700, Other}}, {}, nullptr, "Trash belongs to another user"},
        {"writable by its group", {{"data", 0700}, {"data/Trash", 0770}}, {}, nullptr,
         "Trash can be written by other users"},
        {"info/ another user's", {{"data", 0700}, {"data/Trash", 0700}, {"data/Trash/info", 0700, Other}}, {}, nullptr,
         "Trash/info belongs to another user"},
        {"a link", {{"data", 0700}, {"mine", 0700}}, {{"data/Trash", "../mine"}}, nullptr, "Trash is a symbolic link"},
    };
    for (const Case& c : cases) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(top + "/data"));
        Check(c, top + "/Movies/trip%20movie.avi", [](const QString& path, QString* reason) {
            return MoveToTrash(path, reason);
        });
        Empty();
    }
    if (wasSet) qputenv("XDG_DATA_HOME", saved);
    else qunsetenv("XDG_DATA_HOME");
}

} // namespace
