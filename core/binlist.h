// The Movie Bin's data outside any widget: its list files (.hmb), the state of an entry's
// thumbnail and the order the bin sorts its entries in.
#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "treedata.h"

namespace hv {

// The Movie Bin's sort kinds, in the order of its sort popup.
enum BinSortKind {
    BinSortPath = 0,
    BinSortName = 1,
    BinSortExtension = 2,
    BinSortSize = 3,
    BinSortDate = 4,
    BinSortThumbnail = 5,
    BinUnsorted = 6
};

// Unavailable: no thumbnail source, no buffer. Hidden: a source, an empty buffer. Shown: the
// buffer holds the thumbnail's bytes.
enum class ThumbnailState { Unavailable, Hidden, Shown };

// One entry of the Movie Bin: the record and its thumbnail state (the check box).
struct BinEntry {
    TTreeData data;
    ThumbnailState state = ThumbnailState::Unavailable;
};

// The largest list file Load reads: far above any real list (two million entries of 128
// bytes each), and what stops a file that never ends.
constexpr int64_t MaxBinListBytes = int64_t(256) << 20;

// A name a list line can carry: one without CR, LF (they end a line) or a zero byte (it ends
// the text).
bool BinListCanCarry(const QByteArray& localPath);

struct BinListText {
    QByteArray bytes;            // the list file
    QList<QByteArray> leftOut;   // the names it could not carry, in their order
};
// A list file: every path (its bytes as the file system takes them, which is the system's 8-bit
// encoding for a name that is text) followed by CR LF, nothing else. A name that cannot be
// carried is never written: it is left out and named in `leftOut`.
BinListText WriteBinList(const QList<QByteArray>& localPaths);
// The lines of a list file, as bytes: CR LF, CR or LF end a line, a last line without an end
// counts too, a zero byte ends the text. Lines are kept as they are, empty ones included.
QList<QByteArray> ReadBinList(const QByteArray& bytes);
// The same lines one at a time, without a copy of each: a list of a million lines is read
// while it is loaded. `bytes` must outlive the reader.
class BinListLines {
public:
    explicit BinListLines(const QByteArray& bytes);
    // The next line; false after the last.
    bool next(QByteArrayView* line);
    // How far into the text the lines read so far reach, of textSize().
    qsizetype position() const { return start_; }
    qsizetype textSize() const { return size_; }

private:
    const char* text_;
    qsizetype size_;
    qsizetype start_ = 0;
};
// The entry's place as a list line names it (Path, Name and, for a name that is not text,
// RawPath holding the line's bytes), or nullopt when the line cannot name a file: it is not an
// absolute path, it ends in "/", or it is longer than the system's path limit. Nothing on disk
// is looked at.
std::optional<TTreeData> BinLinePlace(const QByteArray& line);

// True when the name's lower-cased extension is ".hvx" or ".exe".
bool HasEncryptedExtension(const QString& name);
// The entry for the file at `place` (as BinLinePlace gives it) with its size and time from the
// disk, or nullopt when there is none or it is a folder. The file is looked up by its bytes.
std::optional<TTreeData> BinEntryFromDisk(const TTreeData& place);
// BinLinePlace and BinEntryFromDisk, with the side file's look of MakeBinEntry, for the lines
// of a list one after another. The folder of the last line stays open: a line in the same folder
// is looked up relative to it, and its entry shares the folder's text (a list of a million
// lines of a few thousand folders holds each folder's text a few thousand times otherwise).
class BinLineLookup {
public:
    BinLineLookup() = default;
    ~BinLineLookup();
    BinLineLookup(const BinLineLookup&) = delete;
    BinLineLookup& operator=(const BinLineLookup&) = delete;
    // The entry the line names, ready for the bin; nullopt when the line names no file.
    std::optional<BinEntry> entry(QByteArrayView line);

private:
    QByteArray folderBytes_;
    QString folderText_;
    bool folderIsText_ = false;
    int folderFd_ = -1; // -1: the folder does not open
};
// The state an entry starts with: Hidden when it has a thumbnail source (a container, or a
// side file beside the movie at this moment), else Unavailable.
ThumbnailState InitialThumbnailState(const TTreeData& data);
// The entry as it is added to the bin: its initial state, the thumbnail buffer empty.
BinEntry MakeBinEntry(TTreeData data);
// The same, when the caller knows already whether the side file exists (from a listing of the
// folder): no look at the disk.
BinEntry MakeBinEntry(TTreeData data, bool sideFileExists);

// The text an entry is ordered by under `kind`; empty for Unsorted.
QString BinSortKey(const BinEntry& entry, int kind);
// Negative, zero or positive, ascending. Identical keys fall back to the full paths; keys
// compare case-insensitively in the user's locale.
int CompareBinEntries(const BinEntry& a, const BinEntry& b, int kind);
// The stable order of the entries under `kind`: indexes into `entries`.
std::vector<int> BinSortOrder(const std::vector<const BinEntry*>& entries, int kind, bool descending);

} // namespace hv
