/*
 * Holds the entries in one flat vector and shows them to Qt views as a two-column table, a row
 * number being the entry's place in the vector. A click on a check box leaves through
 * checkHandler, and setThumbnail is where a new state comes back in. Changes to the vector are
 * framed by the matching Qt begin/end calls or layout signals, which keep views, selections and
 * persistent indexes in step; edits inside an entry emit dataChanged for both columns instead.
 */
#include "binmodel.h"

#include <QColor>
#include <QMimeData>
#include <QSize>

#include "core/paths.h"
#include "listcolors.h"

namespace hv {

// Settings are held by reference, so they must outlive the model.
BinModel::BinModel(const Settings& settings, QObject* parent) : QAbstractItemModel(parent), settings_(settings) {}

QModelIndex BinModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= size() || column < 0 || column > 1) return QModelIndex();
    return createIndex(row, column);
}

QModelIndex BinModel::parent(const QModelIndex&) const { return QModelIndex(); }

int BinModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : size(); }

int BinModel::columnCount(const QModelIndex&) const { return 2; }

QVariant BinModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= size()) return QVariant();
    const BinEntry& e = entries_[size_t(index.row())];
    if (index.column() == ThumbnailColumn) {
        if (role == Qt::SizeHintRole && e.state == ThumbnailState::Shown)
            return QSize(ThumbnailColumnWidth, ShownRowHeight);
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return ShownName(e.data.fullPath()); // the tooltip only while the path is cut off
    case Qt::CheckStateRole: return e.state == ThumbnailState::Shown ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
        // Tested before IsMovie, so an entry with both flags takes the encrypted colour.
        if (e.data.IsEncrypted) return EncryptedMovieTextColor(settings_);
        if (e.data.IsMovie) return OtherMovieTextColor(settings_);
        return QVariant();
    case Qt::SizeHintRole:
        if (e.state == ThumbnailState::Shown) return QSize(-1, ShownRowHeight);
        return QVariant();
    default: return QVariant();
    }
}

bool BinModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != PathColumn || role != Qt::CheckStateRole || !checkHandler) return false;
    // True only says that the request was handed over. The box changes on screen once setThumbnail
    // stores a new state and emits dataChanged.
    checkHandler(index.row(), Qt::CheckState(value.toInt()) == Qt::Checked);
    return true;
}

QVariant BinModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    if (section == PathColumn) return QStringLiteral("Movie Bin");
    if (section == ThumbnailColumn) return QStringLiteral("Thumbnail");
    return QVariant();
}

Qt::ItemFlags BinModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the list itself. Entries lack the drop flag, so Qt offers
    // places between rows, not on them.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    // Only an entry with a thumbnail source can be checked.
    if (index.column() == PathColumn && entries_[size_t(index.row())].state != ThumbnailState::Unavailable)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

Qt::DropActions BinModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }

// A move inside the bin is done by the bin itself; a drag that ended as a move must not make
// the view remove the rows it dragged.
Qt::DropActions BinModel::supportedDragActions() const { return Qt::CopyAction; }

// mimeData writes only the first type; the second lets Qt's own drag handling accept files from
// outside.
QStringList BinModel::mimeTypes() const { return {QLatin1String(RowsMimeType), QStringLiteral("text/uri-list")}; }

QMimeData* BinModel::mimeData(const QModelIndexList& indexes) const {
    auto* mime = new QMimeData;
    QByteArray rows;
    // Selected rows bring an index per column, so counting one column lists each row once: rows 3
    // and 5 give "3 5 ".
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.column() == PathColumn) rows += QByteArray::number(i.row()) + ' ';
    mime->setData(QLatin1String(RowsMimeType), rows);
    return mime;
}

void BinModel::append(BinEntry entry) {
    beginInsertRows(QModelIndex(), size(), size());
    entries_.push_back(std::move(entry));
    endInsertRows();
}

void BinModel::append(std::vector<BinEntry>&& entries) {
    // With nothing to add, the last row below would come before the first, a range Qt does not
    // allow.
    if (entries.empty()) return;
    beginInsertRows(QModelIndex(), size(), size() + int(entries.size()) - 1);
    // Room for the new entries, still doubling: an exact reserve per batch would move the whole
    // list at every one.
    const size_t needed = entries_.size() + entries.size();
    // With 300 entries filling a capacity of 300, adding 10 reserves 600, not 310.
    if (needed > entries_.capacity()) entries_.reserve(std::max(needed, 2 * entries_.capacity()));
    for (BinEntry& e : entries) entries_.push_back(std::move(e));
    endInsertRows();
    entries.clear();
}

void BinModel::removeRowsSet(std::vector<int> rows) {
    // A duplicate left in would be removed twice, the second time taking whichever entry had moved
    // into that row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the end, in runs, so each removal keeps the rows before it valid.
    for (size_t k = rows.size(); k > 0;) {
        // Rows {2, 3, 4, 7} go as 7..7, then 2..4.
        int last = rows[--k], first = last;
        while (k > 0 && rows[k - 1] == first - 1) first = rows[--k];
        beginRemoveRows(QModelIndex(), first, last);
        entries_.erase(entries_.begin() + first, entries_.begin() + last + 1);
        endRemoveRows();
    }
}

void BinModel::clear() {
    beginResetModel();
    entries_.clear();
    endResetModel();
}

void BinModel::moveEntry(int from, int to) {
    // Both `from` and `from + 1` mean the entry's present place, and beginMoveRows refuses such a
    // move.
    if (from < 0 || from >= size() || to < 0 || to > size() || to == from || to == from + 1) return;
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
    BinEntry e = std::move(entries_[size_t(from)]);
    entries_.erase(entries_.begin() + from);
    // Erasing shifts later entries up by one: moving row 1 to 4 inserts at 3, just before the
    // entry that was at 4.
    entries_.insert(entries_.begin() + (to > from ? to - 1 : to), std::move(e));
    endMoveRows();
}

void BinModel::setThumbnail(int row, ThumbnailState state, const QByteArray& bytes) {
    BinEntry& e = entries_[size_t(row)];
    e.state = state;
    e.data.Thumbnail = bytes;
    emit dataChanged(index(row, 0), index(row, 1));
}

void BinModel::sortEntries(int kind, bool descending) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<const BinEntry*> pointers;
    pointers.reserve(entries_.size());
    for (const BinEntry& e : entries_) pointers.push_back(&e);
    // order[k] is the old row of the entry going to place k, and newRow is its inverse: order {2,
    // 0, 1} gives newRow {1, 2, 0}. Each old row must occur exactly once, as its entry is moved
    // out.
    const std::vector<int> order = BinSortOrder(pointers, kind, descending);
    std::vector<int> newRow(order.size());
    std::vector<BinEntry> sorted;
    sorted.reserve(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        newRow[size_t(order[k])] = int(k);
        sorted.push_back(std::move(entries_[size_t(order[k])]));
    }
    entries_ = std::move(sorted);
    // Read only after layoutAboutToBeChanged, since views may create persistent indexes in answer
    // to that signal.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& i : before) after.append(index(newRow[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int BinModel::removeEntriesWithPath(const QString& fullPath) {
    std::vector<int> rows;
    for (int r = 0; r < size(); ++r)
        if (entries_[size_t(r)].data.fullPath() == fullPath) rows.push_back(r);
    // Rows are gathered first because removing during the scan would shift those still to be read.
    // The call works on a copy, so the count below still holds.
    removeRowsSet(rows);
    return int(rows.size());
}

int BinModel::renameEntries(const QString& oldFullPath, const QString& newName) {
    int n = 0;
    for (int r = 0; r < size(); ++r) {
        TTreeData& d = entries_[size_t(r)].data;
        if (d.fullPath() != oldFullPath) continue;
        // The entry keeps its row even if the new name sorts elsewhere, which is why
        // BinView::renameEntries then selects Unsorted.
        d.Name = newName;
        emit dataChanged(index(r, 0), index(r, 1));
        ++n;
    }
    return n;
}

} // namespace hv
