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

// A list file: every path (its bytes as the file system takes them, which is the system's 8-bit
// encoding for a name that is text) followed by CR LF, nothing else.
QByteArray WriteBinList(const QList<QByteArray>& localPaths);
// The lines of a list file: CR LF, CR or LF end a line, a last line without an end counts
// too, a zero byte ends the text. Lines are kept as they are, empty ones included.
QStringList ReadBinList(const QByteArray& bytes);
// A list file's line up to and including its last "/"; empty when there is none.
QString BinLineFolder(const QString& line);

// True when the name's lower-cased extension is ".hvx" or ".exe".
bool HasEncryptedExtension(const QString& name);
// An entry for the file at `path` as read from its directory entry, or nullopt when there is
// none or it is a folder. Path is `folder` as given, Name the name stored on disk.
std::optional<TTreeData> BinEntryFromDisk(const QString& folder, const QString& name);
// The state an entry starts with: Hidden when it has a thumbnail source (a container, or a
// side file beside the movie at this moment), else Unavailable.
ThumbnailState InitialThumbnailState(const TTreeData& data);
// The entry as it is added to the bin: its initial state, the thumbnail buffer empty.
BinEntry MakeBinEntry(TTreeData data);

// The text an entry is ordered by under `kind`; empty for Unsorted.
QString BinSortKey(const BinEntry& entry, int kind);
// Negative, zero or positive, ascending. Identical keys fall back to the full paths; keys
// compare case-insensitively in the user's locale.
int CompareBinEntries(const BinEntry& a, const BinEntry& b, int kind);
// The stable order of the entries under `kind`: indexes into `entries`.
std::vector<int> BinSortOrder(const std::vector<const BinEntry*>& entries, int kind, bool descending);

} // namespace hv
