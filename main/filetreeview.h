// The File Tree (Tree1): the drives, folders and files of the computer, opened lazily, with
// type colours, a sort popup on its header and incremental search by name.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QTreeView>

#include "core/prompt.h"
#include "core/settings.h"
#include "core/treedata.h"

class QActionGroup;
class QMenu;

namespace hv {

class FileTreeModel;

class FileTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit FileTreeView(const hv::Settings& settings, QWidget* parent = nullptr);

    FileTreeModel* fileTreeModel() const { return model_; }
    QMenu* sortPopup() const { return sortPopup_; }

    void fillDriveList();
    // Collapses everything, then opens the tree along `path` and selects, focuses and centres
    // its last element. False, with nothing selected, unless every component was found.
    bool revealPath(const QString& path);
    // Re-reads the drives and reveals the focused node's path again.
    void refreshTree();
    // Re-sorts every open folder with the model's sort kind and direction.
    void sortFileTree();
    // Add to Bin must not take a folder and something inside it: reports the first such pair.
    bool checkNoAncestorSelected(hv::Prompt& prompt) const;

    // In tree order.
    QList<const hv::TTreeData*> selectedNodes() const;
    const hv::TTreeData* focusedNode() const;
    // Takes out the first shown node, top to bottom, whose full path is exactly `path`; false
    // when none is shown. When the focus was on that node (or inside it) its folder takes the
    // focus and the selection.
    bool deleteNodeWithPath(const QString& path);
    // Takes out the focused node; its folder takes the focus and the selection.
    void deleteFocusedNode();

    void keyboardSearch(const QString& search) override;

signals:
    void playRequested();
    void selectionChangedOrFocused();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCollapsed(const QModelIndex& index);
    void onSortChosen();
    void selectOnly(const QModelIndex& index);
    void removeNode(const QModelIndex& index);
    // Every node shown, top to bottom.
    QModelIndexList visibleIndexes() const;

    FileTreeModel* model_;
    QMenu* sortPopup_;
    QActionGroup* kindGroup_;
    QActionGroup* directionGroup_;
    QString search_;
    QElapsedTimer searchTyped_;
};

} // namespace hv
