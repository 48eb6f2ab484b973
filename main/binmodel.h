// The Movie Bin's data: a flat list of entries, each with its thumbnail state shown as the
// check box of the "Movie Bin" column. Column 1, "Thumbnail", holds the picture.
#pragma once

#include <algorithm>
#include <functional>
#include <QAbstractItemModel>
#include <vector>

#include "core/binlist.h"
#include "core/settings.h"

namespace hv {

class BinModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int PathColumn = 0, ThumbnailColumn = 1;
    static constexpr int ShownRowHeight = 92, ThumbnailColumnWidth = 122;
    // The mime type of a drag inside the Movie Bin: the rows being moved.
    static constexpr char RowsMimeType[] = "application/x-halvanto-bin-rows";

    explicit BinModel(const Settings& settings, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A check box change is handed to checkHandler, which decides and applies it.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // Runs for every request to change an entry's box (row, wanted checked).
    std::function<void(int, bool)> checkHandler;

    int size() const { return int(entries_.size()); }
    const BinEntry& entry(int row) const { return entries_[size_t(row)]; }
    const std::vector<BinEntry>& entries() const { return entries_; }

    void append(BinEntry entry);
    // One insertion for many: a view lays out its rows once.
    void append(std::vector<BinEntry>&& entries);
    void removeRowsSet(std::vector<int> rows);
    void clear();
    // The entry goes to position `to` (0..size) of the list as it is before the move.
    void moveEntry(int from, int to);
    // Sets the state and the buffer's bytes; the row height follows.
    void setThumbnail(int row, ThumbnailState state, const QByteArray& bytes);
    // Whole-list stable sort; selections and the current entry follow their entries.
    void sortEntries(int kind, bool descending);

    // For the file commands: every entry of exactly this full path goes (case-sensitive);
    // returns how many did.
    int removeEntriesWithPath(const QString& fullPath);
    // Every entry of `oldFullPath` takes `newName` in its folder; returns how many did. The
    // caller sets the bin to Unsorted when any did.
    int renameEntries(const QString& oldFullPath, const QString& newName);

private:
    const Settings& settings_;
    std::vector<BinEntry> entries_;
};

// Entries on their way into the bin during a long command. They go in as one insertion each
// time the waiting ones are as many as half the bin already holds (and at least a few hundred):
// the list view lays out all of its rows at every insertion, so insertions of a fixed size would
// cost it rows x insertions; growing ones cost it a few times the rows, all told.
class BinBatches {
public:
    void add(BinModel& bin, BinEntry entry) {
        waiting_.push_back(std::move(entry));
        if (waiting_.size() >= std::max<size_t>(MinBatch, size_t(bin.size()) / 2)) flush(bin);
    }
    void flush(BinModel& bin) {
        bin.append(std::move(waiting_));
        waiting_.clear();
    }

private:
    static constexpr size_t MinBatch = 256;
    std::vector<BinEntry> waiting_;
};

} // namespace hv
