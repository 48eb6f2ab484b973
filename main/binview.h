// The Movie Bin (Tree2): a flat list of movies from anywhere on disk, with a check box per
// entry for its thumbnail, a sort popup on its header, reordering by drag and drop, and drops
// of files from the File Tree or a file manager.
#pragma once

#include <QStringList>
#include <QTreeView>

#include "binmodel.h"

class QActionGroup;
class QMenu;

namespace hv {

class BinView : public QTreeView {
    Q_OBJECT
public:
    explicit BinView(const Settings& settings, QWidget* parent = nullptr);

    BinModel* binModel() const { return model_; }
    QMenu* sortPopup() const { return sortPopup_; }
    // The widget whose drags are File Tree selections.
    void setFileTree(QWidget* tree) { fileTree_ = tree; }

    int sortKind() const { return sortKind_; }
    bool descending() const { return descending_; }
    // Checks "Unsorted" and stores it; the order stays.
    void selectUnsorted();
    // Sorts the whole list with the stored kind and direction, then centres the focused entry.
    void sortBin();

    // Selected rows in list order.
    std::vector<int> selectedRowsInOrder() const;
    int selectedCount() const;
    void selectAllEntries();

    // For the file commands (delete, rename): every entry of exactly this full path
    // (case-sensitive) goes; returns how many did.
    int removeEntriesWithPath(const QString& fullPath);
    // Every entry of `oldFullPath` takes `newName` in its folder, and the bin becomes
    // Unsorted when any did; returns how many did.
    int renameEntries(const QString& oldFullPath, const QString& newName);

    // The end of a drag inside the list: the first selected entry goes before the entry at
    // `pos` (viewport coordinates), or after it when `pos` is in its lower half or below the
    // last entry; then the list is Unsorted.
    void dropSelectedAt(const QPoint& pos);

    // What a drop onto the list does, from where it comes and what it carries: the File Tree's
    // selection is added; a drag inside the list with exactly one entry selected, carrying the
    // list's rows and over an entry or the room below the last (onEntries), moves that entry;
    // local files from another program are added; anything else is refused.
    enum class DropKind { None, FileTree, Reorder, Files };
    enum class DropSource { FileTree, ThisList, OtherProgram, OtherWidget };
    static DropKind ClassifyDrop(DropSource from, bool carriesRows, int selected, bool onEntries,
                                 bool carriesLocalFiles);

signals:
    void playRequested();
    // 0 Toggle, 1 Show, 2 Hide.
    void thumbnailCommand(int mode);
    // A drop of the File Tree's selection.
    void fileTreeDropped();
    // A drop of local files and folders from another program.
    void filesDropped(const QStringList& paths);
    void focusEntered();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DropKind dropKind(const QDropEvent* event) const;
    void onSortChosen(QAction* chosen);

    BinModel* model_;
    QWidget* fileTree_ = nullptr;
    QMenu* sortPopup_;
    QActionGroup* kindGroup_;
    QActionGroup* directionGroup_;
    int sortKind_ = BinSortPath;
    bool descending_ = false;
    QPoint headerPress_;
};

// The local files of a drop from another program, or nothing when it holds anything else.
QStringList LocalFilesOfDrop(const QMimeData* mime);

} // namespace hv
