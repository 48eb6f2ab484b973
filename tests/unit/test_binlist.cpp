// The Movie Bin without widgets: its list files, the thumbnail state an entry starts with, and
// the order of entries under each sort kind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    EXPECT_EQ(WriteBinList({"/m/a.avi", "/m/b c.hvx", "/m/\xc3\xa9.avi"}),
              QByteArray("/m/a.avi\r\n/m/b c.hvx\r\n/m/\xc3\xa9.avi\r\n"));
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"", {}},
        {"/m/a.avi\r\n", {"/m/a.avi"}},
        {"/m/a.avi", {"/m/a.avi"}},                                     // no end on the last line
        {"/m/a.avi\r\n\r\n/m/b.avi\r\n", {"/m/a.avi", "", "/m/b.avi"}}, // an empty line is a line
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},                    // LF then CR: two ends
        {" /m/a.avi \t\r\n", {" /m/a.avi \t"}},        // nothing trimmed
        {QByteArray("a\r\nb\0c\r\nd", 9), {"a", "b"}}, // a zero byte ends the text
        {"/m/caf\xc3\xa9.avi\r\n", {QStringLiteral("/m/caf\u00e9.avi")}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadBinList(c.bytes), c.lines) << c.bytes.toStdString();
    EXPECT_EQ(BinLineFolder("/m/x/a.avi"), "/m/x/");
    EXPECT_EQ(BinLineFolder("a.avi"), "");
    EXPECT_EQ(BinLineFolder("/m/x/"), "/m/x/");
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

    const auto state = [&](const QString& name) { return MakeBinEntry(*BinEntryFromDisk(folder, name)).state; };
    EXPECT_EQ(state("x.avi"), ThumbnailState::Unavailable);
    EXPECT_EQ(state("y.avi"), ThumbnailState::Hidden); // its side file exists now
    EXPECT_EQ(state("z.HVX"), ThumbnailState::Hidden); // containers are not opened for it
    EXPECT_EQ(state("w.exe"), ThumbnailState::Hidden);
    const TTreeData z = *BinEntryFromDisk(folder, "z.HVX");
    EXPECT_TRUE(z.IsMovie && z.IsEncrypted && !z.IsFolder);
    EXPECT_EQ(z.ImageIndex, -1);
    EXPECT_EQ(z.DateText.size(), 20);

    // Looked up by the directory entry: a folder, a missing name or another letter case on
    // this case-sensitive file system name nothing.
    EXPECT_FALSE(BinEntryFromDisk(folder, "clips.avi"));
    EXPECT_FALSE(BinEntryFromDisk(folder, "gone.avi"));
    EXPECT_FALSE(BinEntryFromDisk(folder, "film.avi"));
    EXPECT_FALSE(BinEntryFromDisk("", ""));
    EXPECT_EQ(BinEntryFromDisk(folder, "Film.avi")->Name, "Film.avi");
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
