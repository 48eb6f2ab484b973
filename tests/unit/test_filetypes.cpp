// The File Tree's type filter, date text and node order: which names count as movies under
// which settings, and the order folders and files take under each sort kind and direction.
#include <gtest/gtest.h>

#include <functional>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "core/filetypes.h"

using namespace hv;

namespace {

const QString PeFixtures = QStringLiteral(HV_FIXTURES_DIR "/pe/");

Settings AllOn() { return Settings{}; }

TTreeData Node(const QString& name, bool folder = false, int64_t size = 0, const QString& date = QString()) {
    TTreeData n;
    n.Path = QStringLiteral("/m/");
    n.Name = name;
    n.IsFolder = folder;
    n.Size = size;
    n.DateText = date.isEmpty() ? QString::fromLatin1(ZeroFileTime) : date;
    return n;
}

QStringList Sorted(const std::vector<TTreeData>& nodes, int kind, bool descending) {
    std::vector<const TTreeData*> ptrs;
    for (const TTreeData& n : nodes) ptrs.push_back(&n);
    QStringList names;
    for (int i : FileTreeSortOrder(ptrs, kind, descending)) names << nodes[i].Name;
    return names;
}

} // namespace

TEST(TypeFilter, ExtensionsAndSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The self-playing check must look inside the file, whatever its name's case.
    ASSERT_TRUE(QFile::copy(PeFixtures + "hlvntexe64.exe", dir.filePath("MOVIE.EXE")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.exe"));
    const QString hlvnt = PeFixtures + "hlvntexe64.exe";
    const QString other = PeFixtures + "otherproduct64.exe";

    struct Case {
        const char* what;
        QString path;
        std::function<void(Settings&)> set;
        ListKind list;
        bool expected;
    };
    const auto none = [](Settings&) {};
    const Case cases[] = {
        {"upper-case avi", "/m/MOVIE.AVI", none, ListKind::FileTree, true},
        {"lower-case avi", "/m/movie.avi", none, ListKind::FileTree, true},
        {"avi off", "/m/movie.avi", [](Settings& s) { s.FTDisplayAVI = false; }, ListKind::FileTree, false},
        {"mpg", "/m/a.Mpg", none, ListKind::FileTree, true},
        {"hvx off", "/m/a.hvx", [](Settings& s) { s.FTDisplayHVX = false; }, ListKind::FileTree, false},
        {"other list matches lower-cased ext", "/m/x.MPEG", none, ListKind::FileTree, true},
        {"today's types by default: mp4", "/m/phone.MP4", none, ListKind::FileTree, true},
        {"today's types by default: mkv in the bin", "/m/x.mkv", none, ListKind::MovieBin, true},
        {"today's types by default: webm", "/m/x.webm", none, ListKind::FileTree, true},
        {"not a movie type", "/m/x.txt", none, ListKind::FileTree, false},
        {"upper-case list line never matches", "/m/x.MPEG", [](Settings& s) { s.OtherList = "MPEG"; },
         ListKind::FileTree, false},
        {"upper-case list line, lower-case name", "/m/x.mpeg", [](Settings& s) { s.OtherList = "MPEG"; },
         ListKind::FileTree, false},
        {"second line", "/m/x.mkv", [](Settings& s) { s.OtherList = "mpeg\r\nmkv"; }, ListKind::FileTree, true},
        {"whole lines only", "/m/x.mp", [](Settings& s) { s.OtherList = "mpeg\r\nmkv"; }, ListKind::FileTree, false},
        {"other off", "/m/x.mpeg", [](Settings& s) { s.FTDisplayOther = false; }, ListKind::FileTree, false},
        {"empty list line is no wildcard", "/m/x.", [](Settings& s) { s.OtherList = ""; }, ListKind::FileTree, false},
        {"no extension", "/m/README", none, ListKind::FileTree, false},
        {"dot in a folder only", "/m/a.avi/README", none, ListKind::FileTree, false},
        {"folder named like a movie", "/m/Holiday.avi", none, ListKind::FileTree, true},
        {"self-playing exe", hlvnt, none, ListKind::FileTree, true},
        {"self-playing EXE upper case", dir.filePath("MOVIE.EXE"), none, ListKind::FileTree, true},
        {"self-playing exe, exe off", hlvnt, [](Settings& s) { s.FTDisplayEXE = false; }, ListKind::FileTree, false},
        {"other product", other, none, ListKind::FileTree, false},
        {"folder named .exe", dir.filePath("folder.exe"), none, ListKind::FileTree, false},
        {"missing exe", dir.filePath("gone.exe"), none, ListKind::FileTree, false},
        {"bin reads its own settings", "/m/a.avi", [](Settings& s) { s.FTDisplayAVI = false; }, ListKind::MovieBin,
         true},
        {"bin avi off", "/m/a.avi", [](Settings& s) { s.MBDisplayAVI = false; }, ListKind::MovieBin, false},
        {"bin exe off", hlvnt, [](Settings& s) { s.MBDisplayEXE = false; }, ListKind::MovieBin, false},
        {"bin other list", "/m/x.mpeg", [](Settings& s) { s.FTDisplayOther = false; }, ListKind::MovieBin, true},
    };
    for (const Case& c : cases) {
        Settings s = AllOn();
        c.set(s);
        EXPECT_EQ(MatchesTypeFilter(c.path, c.list, s), c.expected) << c.what;
    }
}

TEST(FileTime, TwentyCharactersInLocalTime) {
    EXPECT_EQ(FormatFileTime(QDateTime()), QString::fromLatin1(ZeroFileTime));
    EXPECT_EQ(QString::fromLatin1(ZeroFileTime).size(), 20);

    const QDateTime local(QDate(2003, 4, 5), QTime(6, 7, 8));
    EXPECT_EQ(FormatFileTime(local), QStringLiteral("2003-04-05  06:07:08"));
    EXPECT_EQ(FormatFileTime(QDateTime(QDate(1000, 1, 1), QTime(0, 0, 0))), QStringLiteral("1000-01-01  00:00:00"));
    // The same instant given in UTC is shown in local time.
    EXPECT_EQ(FormatFileTime(local.toUTC()), FormatFileTime(local));
    EXPECT_EQ(FormatFileTime(local.toTimeZone(QTimeZone("Asia/Tokyo"))), FormatFileTime(local));

    // Text order is time order, across a year with fewer digits.
    const QString early = FormatFileTime(QDateTime(QDate(999, 12, 31), QTime(23, 59, 59)));
    const QString later = FormatFileTime(QDateTime(QDate(2024, 2, 29), QTime(9, 0, 0)));
    EXPECT_EQ(early, QStringLiteral("0999-12-31  23:59:59"));
    EXPECT_LT(early, later);
}

TEST(FileTreeSort, Keys) {
    EXPECT_EQ(FileTreeSortKey(Node("a", false, 10), SortBySize), "000000000000000A");
    EXPECT_EQ(FileTreeSortKey(Node("a", false, 9000000000), SortBySize), "0000000218711A00");
    EXPECT_EQ(FileTreeSortKey(Node("clip.tar.AVI"), SortByExtension), ".AVI");
    EXPECT_EQ(FileTreeSortKey(Node("README"), SortByExtension), "");
    EXPECT_LT(CompareFileTreeNodes(Node("big", false, 10), Node("a", false, 9000000000), SortBySize), 0);
    // Keys that differ only in case compare equal; identical keys fall back to the names.
    EXPECT_EQ(CompareFileTreeNodes(Node("a.AVI"), Node("b.avi"), SortByExtension), 0);
    EXPECT_LT(CompareFileTreeNodes(Node("a.avi"), Node("b.avi"), SortByExtension), 0);
    EXPECT_LT(CompareFileTreeNodes(Node("z", true), Node("a"), SortByName), 0);
    EXPECT_GT(CompareFileTreeNodes(Node("a"), Node("z", true), SortByName), 0);
}

TEST(FileTreeSort, Orders) {
    const std::vector<TTreeData> mixed = {
        Node("b.avi", false, 9000000000, "2001-01-01  00:00:00"), Node("zeta", true),
        Node("A.hvx", false, 10, "2003-01-01  00:00:00"),         Node("Alpha", true),
        Node("c.avi", false, 10, "1999-12-31  23:59:59"),
    };
    struct Case {
        int kind;
        bool descending;
        QStringList expected;
    };
    const Case cases[] = {
        {SortByName, false, {"Alpha", "zeta", "A.hvx", "b.avi", "c.avi"}},
        {SortByName, true, {"zeta", "Alpha", "c.avi", "b.avi", "A.hvx"}},
        // Equal sizes order by name; the folders' sizes (0) are equal too.
        {SortBySize, false, {"Alpha", "zeta", "A.hvx", "c.avi", "b.avi"}},
        {SortBySize, true, {"zeta", "Alpha", "b.avi", "c.avi", "A.hvx"}},
        {SortByExtension, false, {"Alpha", "zeta", "b.avi", "c.avi", "A.hvx"}},
        {SortByDate, false, {"Alpha", "zeta", "c.avi", "b.avi", "A.hvx"}},
        {SortByDate, true, {"zeta", "Alpha", "A.hvx", "b.avi", "c.avi"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(mixed, c.kind, c.descending), c.expected) << c.kind << (c.descending ? " descending" : "");
}

TEST(FileTreeSort, KeysEqualButNotIdenticalKeepTheirOrder) {
    for (bool descending : {false, true}) {
        EXPECT_EQ(Sorted({Node("b.avi"), Node("a.AVI")}, SortByExtension, descending), QStringList({"b.avi", "a.AVI"}));
        EXPECT_EQ(Sorted({Node("a.AVI"), Node("b.avi")}, SortByExtension, descending), QStringList({"a.AVI", "b.avi"}));
    }
}
