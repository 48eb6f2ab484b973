/*
 * Shows the lazily read model as a tree and turns keys, clicks and the sort popup into calls on
 * it. Expanding makes Qt fetch a folder through the model; collapsing frees it again in
 * onCollapsed(). Focus and selection live in the view's selection model, and changes of either end
 * in one signal for listeners. Search, ordered selection and removal by path go through
 * visibleIndexes(), which walks the open folders. The node pointers handed out belong to the model
 * and end when their nodes are freed.
 */
#include "filetreeview.h"

#include "cuttextdelegate.h"
#include "filetreemodel.h"
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>

namespace hv {

namespace {

// Draws a selected node with its selected icon, as the icon list pairs them. A name cut off
// shows its whole path in a tooltip.
class FileTreeDelegate : public CutTextDelegate {
public:
    using CutTextDelegate::CutTextDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        CutTextDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected)) return;
        const QVariant selected = index.data(FileTreeModel::SelectedDecorationRole);
        option->icon = selected.value<QIcon>();
        // A node without a selected icon gives a null QIcon here. Were the flag left set, room for
        // an icon would still be kept.
        if (option->icon.isNull()) option->features &= ~QStyleOptionViewItem::HasDecoration;
    }
};

} // namespace

FileTreeView::FileTreeView(const hv::Settings& settings, QWidget* parent)
    : QTreeView(parent), model_(new FileTreeModel(settings, this)), sortPopup_(new QMenu(this)),
      kindGroup_(new QActionGroup(this)), directionGroup_(new QActionGroup(this)) {
    setObjectName(QStringLiteral("Tree1"));
    setModel(model_);
    setItemDelegate(new FileTreeDelegate(this));
    setHeaderHidden(false);
    header()->setFixedHeight(20);
    header()->setStretchLastSection(true);
    // The header's own context menu would also open the tree's popup.
    header()->setContextMenuPolicy(Qt::PreventContextMenu);
    // A scroll area gets its mouse presses on its viewport, so a filter on the header itself would
    // miss them.
    header()->viewport()->installEventFilter(this);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true); // folders of many thousand files
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    connect(this, &QTreeView::collapsed, this, &FileTreeView::onCollapsed);

    sortPopup_->setObjectName(QStringLiteral("FTSortPopup"));
    // The number kept as the action's data is what onSortChosen() reads back. triggered() does not
    // fire on setChecked(), so the defaults below cause no sort.
    const auto add = [this](QActionGroup* group, const char* name, const QString& text, int value) {
        QAction* a = sortPopup_->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setData(value);
        group->addAction(a);
        connect(a, &QAction::triggered, this, &FileTreeView::onSortChosen);
        return a;
    };
    // The default checks match the model's starting values. The groups are exclusive, so one
    // action stays checked in each, which onSortChosen() relies on.
    add(kindGroup_, "FTNameSort", QStringLiteral("&Name sort"), hv::SortByName)->setChecked(true);
    add(kindGroup_, "FTExtSort", QStringLiteral("&Extension sort"), hv::SortByExtension);
    add(kindGroup_, "FTSizeSort", QStringLiteral("&Size sort"), hv::SortBySize);
    add(kindGroup_, "FTDateSort", QStringLiteral("&Date sort"), hv::SortByDate);
    sortPopup_->addSeparator();
    add(directionGroup_, "FTAscending", QStringLiteral("&Ascending order"), 0)->setChecked(true);
    add(directionGroup_, "FTDescending", QStringLiteral("Des&cending order"), 1);
}

void FileTreeView::fillDriveList() { model_->fillDriveList(); }

void FileTreeView::selectOnly(const QModelIndex& index) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool FileTreeView::revealPath(const QString& path) {
    // collapseAll() announces no collapse, so the selection rule of a collapse stays out.
    collapseAll();
    model_->releaseAll();
    selectionModel()->clear();
    bool complete = false;
    const QModelIndex last = model_->walkPath(path, &complete);
    if (!last.isValid()) return false;
    QModelIndexList chain;
    for (QModelIndex i = last.parent(); i.isValid(); i = i.parent()) chain.prepend(i);
    // walkPath() has just read these folders, so expanding does not fetch them again and `last`
    // stays valid.
    for (const QModelIndex& i : chain) expand(i);
    if (complete) {
        selectOnly(last);
        scrollTo(last, QAbstractItemView::PositionAtCenter);
        // walkPath() reads the folders above the node it completes on, not that node. Reading it
        // here may take its button away, so hasChildren() is asked afterwards.
        if (model_->canFetchMore(last)) model_->populateFolder(last);
    }
    if (model_->hasChildren(last)) expand(last);
    return complete;
}

void FileTreeView::refreshTree() {
    const hv::TTreeData* focused = focusedNode();
    // Copied as a string, because fillDriveList() frees the node that `focused` points to.
    const QString path = focused ? focused->fullPath() : QString();
    model_->fillDriveList();
    if (!path.isEmpty()) revealPath(path);
}

void FileTreeView::sortFileTree() {
    model_->sortFileTree();
    if (currentIndex().isValid()) scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
}

void FileTreeView::onSortChosen() {
    model_->setSort(kindGroup_->checkedAction()->data().toInt(), directionGroup_->checkedAction()->data().toInt() == 1);
    sortFileTree();
}

bool FileTreeView::checkNoAncestorSelected(hv::Prompt& prompt) const {
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        // Climbs up to the drive, so "/a" and "/a/b/c.hvx" selected together are caught at the
        // second step although "b" is not selected.
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
            if (!selectionModel()->isSelected(p)) continue;
            // This form of arg() fills both places in one pass, so a "%2" inside a file name stays
            // as it is.
            prompt.error(
                QStringLiteral("Error: Cannot select item \"%1\" and its parent directory \"%2\" at the same time.")
                    .arg(model_->nodeData(index)->Name, QDir::toNativeSeparators(model_->nodeData(p)->fullPath())));
            return false;
        }
    }
    return true;
}

QModelIndexList FileTreeView::visibleIndexes() const {
    QModelIndexList out;
    QModelIndexList pending;
    // The list is used as a stack: rows go in last to first, so of A and B the A comes off first,
    // and its children then land above B.
    for (int r = model_->rowCount() - 1; r >= 0; --r) pending.append(model_->index(r, 0));
    while (!pending.isEmpty()) {
        const QModelIndex i = pending.takeLast();
        out.append(i);
        if (!isExpanded(i)) continue;
        for (int r = model_->rowCount(i) - 1; r >= 0; --r) pending.append(model_->index(r, 0, i));
    }
    return out;
}

QList<const hv::TTreeData*> FileTreeView::selectedNodes() const {
    QList<const hv::TTreeData*> out;
    // The selection model promises no tree order, so the shown nodes are filtered instead. A
    // selected node inside a closed folder would be left out.
    for (const QModelIndex& i : visibleIndexes())
        if (selectionModel()->isSelected(i)) out.append(model_->nodeData(i));
    return out;
}

const hv::TTreeData* FileTreeView::focusedNode() const { return model_->nodeData(currentIndex()); }

void FileTreeView::removeNode(const QModelIndex& index) {
    // Left alone, the view would move the focus to a neighbour that nobody selected, and the
    // folder commands, which act on the focused node, would then take that one.
    bool holdsFocus = false;
    for (QModelIndex i = currentIndex(); i.isValid() && !holdsFocus; i = i.parent()) holdsFocus = i == index;
    // Taken before the removal, after which `index` may no longer be used. It is invalid for a
    // drive, which has no folder to pass the focus to.
    const QPersistentModelIndex parent = index.parent();
    model_->removeNode(index);
    if (!holdsFocus) return;
    if (parent.isValid()) {
        selectOnly(parent);
        scrollTo(parent);
    } else {
        selectionModel()->clear();
    }
}

bool FileTreeView::deleteNodeWithPath(const QString& path) {
    for (const QModelIndex& i : visibleIndexes()) {
        const hv::TTreeData* d = model_->nodeData(i);
        if (d->pathIsText() && d->fullPath() == path) {
            // The removal makes the rest of the index list stale, so the loop must not go on after
            // it.
            removeNode(i);
            return true;
        }
    }
    return false;
}

void FileTreeView::deleteFocusedNode() {
    if (currentIndex().isValid()) removeNode(currentIndex());
}

void FileTreeView::keyboardSearch(const QString& search) {
    if (search.isEmpty()) {
        search_.clear();
        return;
    }
    // "b" then "o" within the interval searches for "bo"; after a longer pause "o" starts anew.
    const bool continuing = searchTyped_.isValid() && searchTyped_.elapsed() <= QApplication::keyboardInputInterval();
    searchTyped_.start();
    search_ = continuing ? search_ + search : search;
    const QModelIndexList rows = visibleIndexes();
    if (rows.isEmpty()) return;
    const QLocale locale;
    const QString wanted = locale.toLower(search_);
    // A new search starts below the focused node, so the same letter again finds the next.
    qsizetype start = rows.indexOf(currentIndex());
    // A continued search tests the focused node first, since "bo" may still fit the node found for
    // "b". start + 1 can equal the row count, which the modulo below wraps to 0.
    start = start < 0 ? 0 : (continuing ? start : start + 1);
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const QModelIndex i = rows[(start + k) % rows.size()];
        const QString& name = model_->nodeData(i)->Name;
        if (!name.isEmpty() && locale.toLower(name).startsWith(wanted)) {
            selectOnly(i);
            scrollTo(i, QAbstractItemView::PositionAtCenter);
            return;
        }
    }
}

void FileTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QTreeView::keyPressEvent(event);
        return;
    }
    event->accept();
    const QModelIndex current = currentIndex();
    // A folder without an expand button goes the same way as a file.
    if (current.isValid() && model_->hasChildren(current))
        setExpanded(current, !isExpanded(current));
    else
        emit playRequested();
}

void FileTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    const hv::TTreeData* focused = focusedNode();
    if (focused && !focused->IsFolder) emit playRequested();
}

void FileTreeView::onCollapsed(const QModelIndex& index) {
    // The children go first, so that wherever Qt moves the focus on their removal, selecting the
    // folder has the last word.
    model_->releaseChildren(index);
    selectOnly(index);
}

void FileTreeView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    emit selectionChangedOrFocused();
}

// One click can change both selection and focus and so send the signal more than once. The base
// class runs first, so that listeners find its work done.
void FileTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    emit selectionChangedOrFocused();
}

void FileTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    emit selectionChangedOrFocused();
}

bool FileTreeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header()->viewport() && event->type() == QEvent::MouseButtonPress) {
        sortPopup_->popup(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        // Returning true keeps the press from the header, so it cannot start a resize there.
        return true;
    }
    return QTreeView::eventFilter(watched, event);
}

} // namespace hv
