// The Movie Bin without widgets: its list files, the thumbnail state an entry starts with, and
// the order of entries under each sort kind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <tuple>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include "core/binlist.h"
#include "core/filetypes.h"

using namespace hv;

namespace {

BinEntry Entry(const QString& path, const QString& name, int64_t size = 0, const QString& date = QString(),
               ThumbnailState state = ThumbnailState::Unavailable) {
    BinEntry e;
    e.data.Path = path;
    e.data.Name = name;
    e.data.Size = size;
    e.data.DateText = date.isEmpty() ? QString::fromLatin1(ZeroFileTime) : date;
    e.state = state;
    return e;
}

QStringList Sorted(const std::vector<BinEntry>& entries, int kind, bool descending) {
    std::vector<const BinEntry*> ptrs;
    for (const BinEntry& e : entries) ptrs.push_back(&e);
    QStringList out;
    for (int i : BinSortOrder(ptrs, kind, descending)) out << entries[size_t(i)].data.fullPath();
    return out;
}

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

TEST(BinListFile, WritesCrLfAfterEveryLineAndReadsEveryLineEnd) {
    EXPECT_EQ(WriteBinList({"/m/a.avi", "/m/b c.hvx", "/m/\xc3\xa9.avi", "/m/\xff.avi"}).bytes,
              QByteArray("/m/a.avi\r\n/m/b c.hvx\r\n/m/\xc3\xa9.avi\r\n/m/\xff.avi\r\n"));
    struct Case {
        QByteArray bytes;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"/m/a.avi\r\n", {"/m/a.avi"}},
        {"/m/a.avi", {"/m/a.avi"}},                                     // no end on the last line
        {"/m/a.avi\r\n\r\n/m/b.avi\r\n", {"/m/a.avi", "", "/m/b.avi"}}, // an empty line is a line
        {"a\n\nb", {"a", "", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},                    // LF then CR: two ends
        {" /m/a.avi \t\r\n", {" /m/a.avi \t"}},        // nothing trimmed
        {QByteArray("a\r\nb\0c\r\nd", 9), {"a", "b"}}, // a zero byte ends the text
        {"/m/caf\xc3\xa9.avi\r\n", {"/m/caf\xc3\xa9.avi"}},
        {"/m/\xff" "bad.avi\r\n", {"/m/\xff" "bad.avi"}}, // bytes that are not text stay as they are
    };
    for (const Case& c : cases) EXPECT_EQ(ReadBinList(c.bytes), c.lines) << c.bytes.toStdString();
}

// A name with a line end or a zero byte in it would come back as other lines, one of which could
// be any path: it is never written, and Save names it instead.
TEST(BinListFile, LeavesOutNamesALineCannotCarry) {
    const QList<QByteArray> names = {"/m/a.avi", "/m/x\n/tmp/secret.avi", "/m/b\r.avi", QByteArray("/m/c\0d.avi", 11),
                                     "/m/\xff.avi"};
    const BinListText list = WriteBinList(names);
    EXPECT_EQ(list.bytes, QByteArray("/m/a.avi\r\n/m/\xff.avi\r\n"));
    EXPECT_EQ(list.leftOut, QList<QByteArray>({names[1], names[2], names[3]}));
    EXPECT_EQ(ReadBinList(list.bytes), QList<QByteArray>({"/m/a.avi", "/m/\xff.avi"}));
}

// Where a line names a file: only an absolute path within the system's limit; a name that is not
// text is kept by its bytes, never decoded into another name.
TEST(BinListFile, LinePlaces) {
    struct Case {
        QByteArray line;
        bool names;
        const char* path;
        const char* name;
        bool raw;
    };
    const Case cases[] = {
        {"/m/x/a.avi", true, "/m/x/", "a.avi", false},
        {"/a.avi", true, "/", "a.avi", false},
        {"/m/caf\xc3\xa9.avi", true, "/m/", "caf\xc3\xa9.avi", false},
        {"/m/\xff" "bad.avi", true, "/m/", "\xef\xbf\xbd" "bad.avi", true},
        {"/m\xe9/a.avi", true, "/m\xef\xbf\xbd/", "a.avi", true},
        {"m1.avi", false, "", "", false}, // relative: would follow the working folder
        {"./m1.avi", false, "", "", false},
        {"~/m1.avi", false, "", "", false},
        {"", false, "", "", false},
        {"/m/x/", false, "", "", false},
        {"/" + QByteArray(PATH_MAX, 'a'), false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.left(40).toStdString());
        const std::optional<TTreeData> d = BinLinePlace(c.line);
        ASSERT_EQ(d.has_value(), c.names);
        if (!d) continue;
        EXPECT_EQ(d->Path, QString::fromUtf8(c.path));
        EXPECT_EQ(d->Name, QString::fromUtf8(c.name));
        EXPECT_EQ(d->pathIsText(), !c.raw);
        EXPECT_EQ(d->localPath(), c.line);
    }
}

TEST(BinEntries, LookupAndInitialThumbnailState) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/";
    Touch(folder + "x.avi");
    Touch(folder + "y.avi");
    Touch(folder + "y.avi.htn");
    Touch(folder + "z.HVX");
    Touch(folder + "w.exe");
    Touch(folder + "Film.avi");
    ASSERT_TRUE(QDir(folder).mkdir("clips.avi"));

    // Each line is looked up one at a time and by a lookup of many lines (which keeps the last
    // line's folder open): both give the same entry.
    BinLineLookup many;
    const auto lookup = [&](const QByteArray& line) {
        const std::optional<TTreeData> place = BinLinePlace(line);
        const std::optional<TTreeData> one = place ? BinEntryFromDisk(*place) : std::nullopt;
        const std::optional<BinEntry> fromMany = many.entry(line);
        EXPECT_EQ(fromMany.has_value(), one.has_value()) << line.toStdString();
        if (one && fromMany) {
            const BinEntry single = MakeBinEntry(*one);
            const TTreeData& d = fromMany->data;
            EXPECT_EQ(std::tie(d.Path, d.Name, d.RawPath, d.Size, d.DateText, d.IsEncrypted),
                      std::tie(single.data.Path, single.data.Name, single.data.RawPath, single.data.Size,
                               single.data.DateText, single.data.IsEncrypted))
                << line.toStdString();
            EXPECT_EQ(fromMany->state, single.state) << line.toStdString();
        }
        return one;
    };
    const auto find = [&](const QString& name) { return lookup(QFile::encodeName(folder + name)); };
    const auto state = [&](const QString& name) { return MakeBinEntry(*find(name)).state; };
    EXPECT_EQ(state("x.avi"), ThumbnailState::Unavailable);
    EXPECT_EQ(state("y.avi"), ThumbnailState::Hidden); // its side file exists now
    EXPECT_EQ(state("z.HVX"), ThumbnailState::Hidden); // containers are not opened for it
    EXPECT_EQ(state("w.exe"), ThumbnailState::Hidden);
    const TTreeData z = *find("z.HVX");
    EXPECT_TRUE(z.IsMovie && z.IsEncrypted && !z.IsFolder);
    EXPECT_EQ(z.ImageIndex, -1);
    EXPECT_EQ(z.DateText.size(), 20);

    // Looked up by the directory entry: a folder, a missing name or another letter case on
    // this case-sensitive file system name nothing.
    EXPECT_FALSE(find("clips.avi"));
    EXPECT_FALSE(find("gone.avi"));
    EXPECT_FALSE(find("film.avi"));
    EXPECT_EQ(find("Film.avi")->Name, "Film.avi");
    // A name that is not text is found by its bytes, and only the file of those bytes.
    const QByteArray bad = QFile::encodeName(folder) + "\xff" "bad.avi";
    Touch(QFile::decodeName(QFile::encodeName(folder) + "\xef\xbf\xbd" "bad.avi"));
    EXPECT_FALSE(lookup(bad));
    ASSERT_EQ(::close(::open(bad.constData(), O_CREAT | O_WRONLY, 0600)), 0);
    const std::optional<TTreeData> raw = lookup(bad);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->localPath(), bad);

    // Lines that go from folder to folder and back; a folder reached through a link, a folder
    // that is gone, a line that names no file at all.
    ASSERT_TRUE(QDir(folder).mkdir("sub"));
    Touch(folder + "sub/s.avi");
    Touch(folder + "sub/s.avi.htn");
    ASSERT_TRUE(QFile::link(folder + "sub", folder + "via"));
    EXPECT_EQ(state("sub/s.avi"), ThumbnailState::Hidden);
    EXPECT_EQ(state("x.avi"), ThumbnailState::Unavailable);
    EXPECT_EQ(find("via/s.avi")->Path, folder + "via/");
    EXPECT_EQ(state("via/s.avi"), ThumbnailState::Hidden);
    EXPECT_FALSE(find("gone/s.avi"));
    EXPECT_FALSE(lookup("relative/x.avi"));
    EXPECT_EQ(state("y.avi"), ThumbnailState::Hidden);
}

TEST(BinSort, KeysFallBackToFullPathsAndDescendingReverses) {
    const std::vector<BinEntry> entries = {
        Entry("/b/", "a.AVI", 10, "2001-01-01  00:00:00"),
        Entry("/a/", "z.avi", 9'000'000'000, "1999-01-01  00:00:00"),
        Entry("/c/", "b.hvx", 10, "2001-01-01  00:00:00"),
        Entry("/A/", "y.mpg", 0, "2020-01-01  00:00:00"),
    };
    EXPECT_EQ(Sorted(entries, BinSortPath, false), QStringList({"/A/y.mpg", "/a/z.avi", "/b/a.AVI", "/c/b.hvx"}));
    EXPECT_EQ(Sorted(entries, BinSortName, false), QStringList({"/b/a.AVI", "/c/b.hvx", "/A/y.mpg", "/a/z.avi"}));
    // ".AVI" and ".avi" are not identical: they compare equal and keep their order.
    EXPECT_EQ(Sorted(entries, BinSortExtension, false), QStringList({"/b/a.AVI", "/a/z.avi", "/c/b.hvx", "/A/y.mpg"}));
    // Equal sizes and dates fall back to the full paths.
    EXPECT_EQ(Sorted(entries, BinSortSize, false), QStringList({"/A/y.mpg", "/b/a.AVI", "/c/b.hvx", "/a/z.avi"}));
    EXPECT_EQ(Sorted(entries, BinSortDate, true), QStringList({"/A/y.mpg", "/c/b.hvx", "/b/a.AVI", "/a/z.avi"}));
    // Unsorted: every key empty, so a sort orders by full path, here from Z to A.
    EXPECT_EQ(Sorted(entries, BinUnsorted, true), QStringList({"/c/b.hvx", "/b/a.AVI", "/a/z.avi", "/A/y.mpg"}));
    EXPECT_EQ(BinSortKey(entries[1], BinSortSize), "0000000218711A00");
}

TEST(BinSort, ThumbnailStatesUnavailableHiddenShown) {
    const std::vector<BinEntry> entries = {
        Entry("/m/", "a.avi", 0, {}, ThumbnailState::Shown),  Entry("/m/", "b.avi", 0, {}, ThumbnailState::Unavailable),
        Entry("/m/", "c.hvx", 0, {}, ThumbnailState::Hidden), Entry("/m/", "d.avi", 0, {}, ThumbnailState::Unavailable),
        Entry("/m/", "e.hvx", 0, {}, ThumbnailState::Shown),
    };
    EXPECT_EQ(Sorted(entries, BinSortThumbnail, false),
              QStringList({"/m/b.avi", "/m/d.avi", "/m/c.hvx", "/m/a.avi", "/m/e.hvx"}));
    EXPECT_LT(CompareBinEntries(entries[1], entries[2], BinSortThumbnail), 0);
    EXPECT_LT(CompareBinEntries(entries[0], entries[4], BinUnsorted), 0); // by full path
}
