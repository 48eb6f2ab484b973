/*
 * Turns the bytes of a list file into bin entries and back, and orders those entries. Lines are
 * split as raw bytes, checked as absolute paths, then looked up on disk either singly through
 * BinLinePlace and BinEntryFromDisk or in sequence through BinLineLookup, which keeps the last
 * folder open. Both lookups take size, time and kind from the same helper. Sorting turns an entry
 * into a text key and compares keys with one shared collator, falling back to the full path.
 */
#include "binlist.h"

#include <algorithm>
#include <QCollator>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QLocale>

#include "filetypes.h"
#include "thumbnail.h"

namespace hv {

namespace {

// Built on the first call from the default locale of that moment and then shared, so a later
// change of the default locale does not reach it.
const QCollator& PathCollator() {
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// The result keeps its dot: "a.tar.gz" gives ".gz", and a name without a dot gives an empty
// string.
QString ExtensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

bool BinListCanCarry(const QByteArray& localPath) {
    return !localPath.contains('\r') && !localPath.contains('\n') && !localPath.contains('\0');
}

BinListText WriteBinList(const QList<QByteArray>& localPaths) {
    BinListText out;
    for (const QByteArray& p : localPaths) {
        if (!BinListCanCarry(p)) {
            out.leftOut.append(p);
            continue;
        }
        out.bytes += p;
        out.bytes += "\r\n";
    }
    return out;
}

QList<QByteArray> ReadBinList(const QByteArray& bytes) {
    // Each line is copied because the reader's views point into `bytes` and would dangle once the
    // caller releases it.
    QList<QByteArray> lines;
    BinListLines reader(bytes);
    QByteArrayView line;
    while (reader.next(&line)) lines.append(line.toByteArray());
    return lines;
}

BinListLines::BinListLines(const QByteArray& bytes) : text_(bytes.constData()) {
    const qsizetype zero = bytes.indexOf('\0');
    size_ = zero < 0 ? bytes.size() : zero;
}

bool BinListLines::next(QByteArrayView* line) {
    // After a last line without an end, start_ is one past size_, hence >= and not ==. For
    // "a\r\nb" (size 4) start_ goes 0, 3, 5.
    if (start_ >= size_) return false;
    qsizetype end = start_;
    while (end < size_ && text_[end] != '\r' && text_[end] != '\n') ++end;
    *line = QByteArrayView(text_ + start_, end - start_);
    // Steps onto the LF of a CR LF pair so the pair ends one line; otherwise each such ending
    // would add an empty line.
    if (end < size_ && text_[end] == '\r' && end + 1 < size_ && text_[end + 1] == '\n') ++end;
    start_ = end + 1;
    return true;
}

namespace {

// A relative line would name whatever the working folder holds at the time it is used.
bool LineCanNameAFile(QByteArrayView line) {
    // PATH_MAX counts the terminating zero, so a path may have at most PATH_MAX - 1 bytes.
    return line.startsWith('/') && !line.endsWith('/') && line.size() < PATH_MAX;
}

} // namespace

std::optional<TTreeData> BinLinePlace(const QByteArray& line) {
    if (!LineCanNameAFile(line)) return std::nullopt;
    // The check above guarantees a slash and at least one byte after the last one. Path keeps its
    // slash: "/a/b.mp4" splits into "/a/" and "b.mp4".
    const qsizetype slash = line.lastIndexOf('/');
    TTreeData d;
    d.Path = QFile::decodeName(line.left(slash + 1));
    d.Name = QFile::decodeName(line.mid(slash + 1));
    // A line that is not text is reached by its bytes, never by a decoded (other) name.
    if (QFile::encodeName(d.fullPath()) != line) d.RawPath = line;
    return d;
}

bool HasEncryptedExtension(const QString& name) {
    const QString e = ExtensionOf(name).toLower();
    return e == QLatin1String(".hvx") || e == QLatin1String(".exe");
}

namespace {

// The file's size and time as an entry shows them; false for a folder.
bool TakeFileFacts(const struct stat& st, TTreeData& d) {
    if (S_ISDIR(st.st_mode)) return false;
    // Only a regular file has a meaningful st_size; devices, pipes and the like show 0.
    d.Size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
    d.DateText = FormatFileTime(QDateTime::fromMSecsSinceEpoch(
        int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC));
    d.IsMovie = true;
    d.IsEncrypted = HasEncryptedExtension(d.Name);
    return true;
}

} // namespace

std::optional<TTreeData> BinEntryFromDisk(const TTreeData& place) {
    if (place.Name.isEmpty()) return std::nullopt;
    struct stat st {};
    TTreeData d = place;
    // stat follows links, so a link shows its target's size and time, and a dangling link yields
    // no entry.
    if (::stat(place.localPath().constData(), &st) != 0 || !TakeFileFacts(st, d)) return std::nullopt;
    return d;
}

BinLineLookup::~BinLineLookup() {
    if (folderFd_ >= 0) ::close(folderFd_);
}

std::optional<BinEntry> BinLineLookup::entry(QByteArrayView line) {
    if (!LineCanNameAFile(line)) return std::nullopt;
    const qsizetype slash = line.lastIndexOf('/');
    const QByteArrayView folder = line.first(slash + 1), name = line.sliced(slash + 1);
    // A folder part holds at least "/", so the first line never matches the empty folderBytes_. A
    // folder that failed to open is remembered too: further lines in it fail at once without
    // another attempt.
    if (folder != folderBytes_) {
        if (folderFd_ >= 0) ::close(folderFd_);
        folderBytes_ = folder.toByteArray();
        folderText_ = QFile::decodeName(folderBytes_);
        folderIsText_ = QFile::encodeName(folderText_) == folderBytes_;
        // Reached as a look at the whole path would reach it, links included.
        folderFd_ = ::open(folderBytes_.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderFd_ < 0) return std::nullopt;
    // fstatat needs a zero-terminated name, which a view into the line does not provide.
    const QByteArray nameBytes = name.toByteArray();
    struct stat st {};
    // With flags 0 links are followed, as stat does in BinEntryFromDisk.
    if (::fstatat(folderFd_, nameBytes.constData(), &st, 0) != 0) return std::nullopt;
    TTreeData d;
    d.Path = folderText_;
    d.Name = QFile::decodeName(nameBytes);
    // A line that is not text is reached by its bytes, never by a decoded (other) name.
    if (!folderIsText_ || QFile::encodeName(d.Name) != nameBytes) d.RawPath = line.toByteArray();
    if (!TakeFileFacts(st, d)) return std::nullopt;
    struct stat side {};
    const bool sideExists =
        d.pathIsText() && ::fstatat(folderFd_, (nameBytes + ".htn").constData(), &side, 0) == 0;
    return MakeBinEntry(std::move(d), sideExists);
}

ThumbnailState InitialThumbnailState(const TTreeData& data) {
    // Tested first, so an encrypted entry costs no look at the disk.
    if (data.IsEncrypted) return ThumbnailState::Hidden;
    // A side file of a name that is not text would be another file's.
    if (data.pathIsText() && QFileInfo::exists(ThumbnailSidePath(data.fullPath()))) return ThumbnailState::Hidden;
    return ThumbnailState::Unavailable;
}

namespace {

// Clears what belongs to a former display of the record, so that an entry starts without a
// thumbnail or image index whatever the caller passed.
BinEntry EntryOf(TTreeData data) {
    BinEntry e;
    data.IsFolder = false;
    data.DisplayText.clear();
    data.ImageIndex = data.SelectedImageIndex = -1;
    data.Thumbnail.clear();
    e.data = std::move(data);
    return e;
}

} // namespace

BinEntry MakeBinEntry(TTreeData data) {
    BinEntry e = EntryOf(std::move(data));
    e.state = InitialThumbnailState(e.data);
    return e;
}

BinEntry MakeBinEntry(TTreeData data, bool sideFileExists) {
    BinEntry e = EntryOf(std::move(data));
    // The same rule as InitialThumbnailState with the disk look replaced by the flag; the two must
    // change together.
    e.state = e.data.IsEncrypted || (e.data.pathIsText() && sideFileExists) ? ThumbnailState::Hidden
                                                                            : ThumbnailState::Unavailable;
    return e;
}

QString BinSortKey(const BinEntry& entry, int kind) {
    const TTreeData& d = entry.data;
    switch (kind) {
    case BinSortPath: return d.fullPath();
    case BinSortName: return d.Name;
    case BinSortExtension: return ExtensionOf(d.Name);
    // Sixteen zero-padded hex digits make text order equal numeric order: 255 becomes
    // 00000000000000FF and sorts before 4096, 0000000000001000. Unpadded, "1000" would come before
    // "FF".
    case BinSortSize: return QStringLiteral("%1").arg(quint64(d.Size), 16, 16, QLatin1Char('0')).toUpper();
    case BinSortDate: return d.DateText;
    case BinSortThumbnail:
        return entry.state == ThumbnailState::Shown    ? QStringLiteral("2")
               : entry.state == ThumbnailState::Hidden ? QStringLiteral("1")
                                                       : QStringLiteral("0");
    // Empty keys are all identical, so comparing under Unsorted orders by full path.
    default: return QString();
    }
}

int CompareBinEntries(const BinEntry& a, const BinEntry& b, int kind) {
    QString keyA = BinSortKey(a, kind), keyB = BinSortKey(b, kind);
    if (keyA == keyB) {
        keyA = a.data.fullPath();
        keyB = b.data.fullPath();
    }
    return PathCollator().compare(keyA, keyB);
}

std::vector<int> BinSortOrder(const std::vector<const BinEntry*>& entries, int kind, bool descending) {
    // Keys are built once per entry here, since calling CompareBinEntries from the sort would
    // rebuild two strings at each comparison. The comparison below has to follow the same rule as
    // that function.
    std::vector<QString> keys;
    keys.reserve(entries.size());
    for (const BinEntry* e : entries) keys.push_back(BinSortKey(*e, kind));
    std::vector<int> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) {
        const int c = keys[i] == keys[j]
                          ? PathCollator().compare(entries[i]->data.fullPath(), entries[j]->data.fullPath())
                          : PathCollator().compare(keys[i], keys[j]);
        // Descending flips the test instead of reversing the result, so entries that compare equal
        // keep their input order both ways. Keys b, a, c give 1, 0, 2 ascending and 2, 0, 1
        // descending.
        return descending ? c > 0 : c < 0;
    });
    return order;
}

} // namespace hv
