// What the two lists show and how the File Tree orders it: the type filter, the date text
// and the node comparison. (Reading folders is platform/folderlist.h.)
#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

#include "settings.h"
#include "treedata.h"

namespace hv {

enum class ListKind { FileTree, MovieBin };

// The File Tree's sort kinds, in the order of its sort popup.
enum FileTreeSortKind { SortByName = 0, SortByExtension = 1, SortBySize = 2, SortByDate = 3 };

inline constexpr char ZeroFileTime[] = "0000-00-00  00:00:00";

// Whether the entry counts as a movie for `list` under the display settings. FTDisplayAll is
// the caller's business. An .exe is opened (a bounded read of its version resource) only when
// the list shows self-playing movies at all.
bool MatchesTypeFilter(const QString& fullPath, ListKind list, const Settings& settings);

// "YYYY-MM-DD  hh:mm:ss" in local time, 20 characters for the years 1000 to 9999; an invalid
// time (no time known) gives ZeroFileTime.
QString FormatFileTime(const QDateTime& time);

// The text a node is ordered by under `kind`.
QString FileTreeSortKey(const TTreeData& node, int kind);
// Negative, zero or positive, ascending; folders first. Identical keys fall back to the names;
// keys compare case-insensitively in the user's locale.
int CompareFileTreeNodes(const TTreeData& a, const TTreeData& b, int kind);
// The stable order of `nodes` under `kind`: indexes into `nodes`. Descending reverses the
// order among folders and among files, never the folders-first rule.
std::vector<int> FileTreeSortOrder(const std::vector<const TTreeData*>& nodes, int kind, bool descending);

} // namespace hv
