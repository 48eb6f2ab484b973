#include "filetypes.h"

#include <algorithm>
#include <ctime>
#include <QCollator>
#include <QFileInfo>
#include <QLocale>

#include "versioninfo.h"

namespace hv {

namespace {

QString AsciiLower(QString s) {
    for (QChar& c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    return s;
}

// From the last "." of the last component, dot included; empty when there is none.
QString Extension(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? name.mid(dot) : QString();
}

const QCollator& NameCollator() {
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// The comparison of two nodes of the same kind (both folders or both files), ascending.
int CompareKeys(const QString& keyA, const QString& keyB, const TTreeData& a, const TTreeData& b) {
    if (keyA == keyB) return NameCollator().compare(a.Name, b.Name);
    return NameCollator().compare(keyA, keyB);
}

} // namespace

bool MatchesTypeFilter(const QString& fullPath, ListKind list, const Settings& s) {
    // A name ending in "." has no extension worth matching: without this an empty OtherList
    // line would make every such file a movie.
    const QString e = AsciiLower(Extension(fullPath)).mid(1);
    if (e.isEmpty()) return false;
    const bool tree = list == ListKind::FileTree;
    if (e == QLatin1String("hvx")) return tree ? s.FTDisplayHVX : s.MBDisplayHVX;
    if (e == QLatin1String("exe")) {
        if (!(tree ? s.FTDisplayEXE : s.MBDisplayEXE)) return false;
        // Opening a FIFO or device named *.exe would block or read forever.
        return QFileInfo(fullPath).isFile() && IsSelfPlayingMovie(fullPath);
    }
    if (e == QLatin1String("avi")) return tree ? s.FTDisplayAVI : s.MBDisplayAVI;
    if (e == QLatin1String("mpg")) return tree ? s.FTDisplayMPG : s.MBDisplayMPG;
    if (!(tree ? s.FTDisplayOther : s.MBDisplayOther)) return false;
    // Whole lines only, and case-sensitive: the lower-cased extension matches lower-case lines.
    for (QStringView line : QStringView(s.OtherList).tokenize(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line == e) return true;
    }
    return false;
}

QString FormatFileTime(const QDateTime& time) {
    if (!time.isValid()) return QString::fromLatin1(ZeroFileTime);
    // Within 1970 to 2100 the C library's local time is the one Qt would give, and far cheaper
    // per file (Qt reads the time zone again on every call): folders of thousands of files.
    const int64_t secs = time.toSecsSinceEpoch();
    if (secs >= 0 && secs < 4102444800) {
        static const bool zoneRead = (tzset(), true);
        (void)zoneRead;
        const time_t t = time_t(secs);
        struct tm local {};
        if (localtime_r(&t, &local)) {
            // "yyyy-mm-dd  hh:mm:ss", the year within 1969 to 2100 here.
            char text[] = "0000-00-00  00:00:00";
            const auto put = [&text](int at, int value, int digits) {
                for (int k = digits - 1; k >= 0; --k, value /= 10) text[at + k] = char('0' + value % 10);
            };
            put(0, local.tm_year + 1900, 4);
            put(5, local.tm_mon + 1, 2);
            put(8, local.tm_mday, 2);
            put(12, local.tm_hour, 2);
            put(15, local.tm_min, 2);
            put(18, local.tm_sec, 2);
            return QString::fromLatin1(text, 20);
        }
    }
    const QDateTime t = time.toLocalTime();
    const QDate d = t.date();
    const QTime h = t.time();
    return QStringLiteral("%1-%2-%3  %4:%5:%6")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(h.hour(), 2, 10, QLatin1Char('0'))
        .arg(h.minute(), 2, 10, QLatin1Char('0'))
        .arg(h.second(), 2, 10, QLatin1Char('0'));
}

QString FileTreeSortKey(const TTreeData& node, int kind) {
    switch (kind) {
    case SortByExtension: return Extension(node.Name);
    case SortBySize: return QStringLiteral("%1").arg(quint64(node.Size), 16, 16, QLatin1Char('0')).toUpper();
    case SortByDate: return node.DateText;
    default: return node.Name;
    }
}

int CompareFileTreeNodes(const TTreeData& a, const TTreeData& b, int kind) {
    if (a.IsFolder != b.IsFolder) return a.IsFolder ? -1 : 1;
    return CompareKeys(FileTreeSortKey(a, kind), FileTreeSortKey(b, kind), a, b);
}

std::vector<int> FileTreeSortOrder(const std::vector<const TTreeData*>& nodes, int kind, bool descending) {
    std::vector<QString> keys;
    keys.reserve(nodes.size());
    for (const TTreeData* n : nodes) keys.push_back(FileTreeSortKey(*n, kind));
    std::vector<int> order(nodes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) {
        const TTreeData& a = *nodes[i];
        const TTreeData& b = *nodes[j];
        if (a.IsFolder != b.IsFolder) return a.IsFolder;
        const int c = CompareKeys(keys[i], keys[j], a, b);
        return descending ? c > 0 : c < 0;
    });
    return order;
}

} // namespace hv
