// The File Tree's data: drive nodes at the top, below them folders and files read from disk
// only when a folder is expanded and freed again when it collapses.
#pragma once

#include <memory>
#include <QAbstractItemModel>
#include <vector>

#include "core/filetypes.h"
#include "core/settings.h"
#include "core/treedata.h"

namespace hv {

class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The icon of a node while it is selected (SelectedImageIndex); DecorationRole gives the
    // normal one.
    static constexpr int SelectedDecorationRole = Qt::UserRole + 1;

    explicit FileTreeModel(const hv::Settings& settings, QObject* parent = nullptr);
    ~FileTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A folder is read when the view expands it.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // Empties the tree and lists the drives, each with an expand button.
    void fillDriveList();
    // Reads the folder's entries afresh. False when none is shown: the folder then loses its
    // expand button and must not open.
    bool populateFolder(const QModelIndex& folder);
    // Frees the children; the folder keeps its button.
    void releaseChildren(const QModelIndex& folder);
    void releaseAll();
    // Takes the node (and what is below it) out of the tree, as after its file was deleted.
    void removeNode(const QModelIndex& index);

    // The child of `parent` named `component` ("home/", "x.hvx", for a drive its root): the
    // node spelled exactly so when there is one, else the first that differs in ASCII case.
    QModelIndex matchChild(const QModelIndex& parent, const QString& component) const;
    // The drive that holds `path`, the deepest when drives nest; *used is the length of its
    // root. Invalid when no drive holds it.
    QModelIndex matchDrive(const QString& path, qsizetype* used) const;
    // Walks `path` from its drive, reading each folder on the way. Returns the last node
    // found (invalid when not even the drive was) and whether the whole path was found.
    QModelIndex walkPath(const QString& path, bool* complete);

    int sortKind() const { return sortKind_; }
    bool descending() const { return descending_; }
    void setSort(int kind, bool descending);
    // Re-sorts the children of every open folder; the drives keep their order.
    void sortFileTree();

    const hv::TTreeData* nodeData(const QModelIndex& index) const;

private:
    struct Node;
    Node* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    std::vector<std::unique_ptr<Node>> readFolder(const hv::TTreeData& folder, Node* parent) const;
    void sortChildren(Node* node);

    const hv::Settings& settings_;
    std::unique_ptr<Node> root_;
    int sortKind_ = hv::SortByName;
    bool descending_ = false;
};

} // namespace hv
