#include "binview.h"

#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "core/thumbnail.h"
#include "cuttextdelegate.h"

namespace hv {

namespace {

// Draws the thumbnail of a shown entry into its cell, one pixel in from every side; an entry
// without a thumbnail source has its box drawn pressed. A path cut off shows whole in a tooltip.
class BinDelegate : public CutTextDelegate {
public:
    explicit BinDelegate(BinModel* model, QObject* parent) : CutTextDelegate(parent), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() != BinModel::ThumbnailColumn) return;
        const BinEntry& e = model_->entry(index.row());
        if (e.state != ThumbnailState::Shown || e.data.Thumbnail.isEmpty()) return;
        // Decoded on every paint: an entry holds only its few kilobytes of JPEG. Bytes that
        // do not decode draw nothing; the user was told when they were loaded.
        const std::optional<RgbImage> picture = DecodeThumbnail(e.data.Thumbnail);
        if (!picture) return;
        const QImage image(picture->rgb.data(), picture->width, picture->height, picture->width * 3,
                           QImage::Format_RGB888);
        painter->drawImage(option.rect.adjusted(1, 1, -1, -1), image);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == BinModel::PathColumn && model_->entry(index.row()).state == ThumbnailState::Unavailable) {
            option->features |= QStyleOptionViewItem::HasCheckIndicator;
            option->checkState = Qt::Unchecked;
            option->state |= QStyle::State_Sunken;
        }
        // A path too long for its cell keeps its file name whole, or at least the name's end.
        if (index.column() == BinModel::PathColumn && option->rect.isValid())
            // Two pixels to spare: the style lays the text out at fractional widths.
            option->text = ElidePathKeepingName(option->text, option->fontMetrics, textRoom(*option) - 2);
    }

private:
    BinModel* model_;
};

} // namespace

QStringList LocalFilesOfDrop(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}

BinView::BinView(const Settings& settings, QWidget* parent)
    : QTreeView(parent), model_(new BinModel(settings, this)), sortPopup_(new QMenu(this)),
      kindGroup_(new QActionGroup(this)), directionGroup_(new QActionGroup(this)) {
    setObjectName(QStringLiteral("Tree2"));
    setModel(model_);
    setItemDelegate(new BinDelegate(model_, this));
    // A path too long for the list loses its middle: the file name at its end stays in sight
    // (the delegate cuts it so; this is for anything drawn without it).
    setTextElideMode(Qt::ElideMiddle);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(false); // shown thumbnails make their rows taller
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);

    QHeaderView* h = header();
    h->setFixedHeight(20);
    h->setSectionsMovable(true);
    h->moveSection(BinModel::ThumbnailColumn, 0);
    h->setSectionResizeMode(BinModel::ThumbnailColumn, QHeaderView::Fixed);
    h->resizeSection(BinModel::ThumbnailColumn, BinModel::ThumbnailColumnWidth);
    // The path fills the width wherever the columns are placed; the thumbnail keeps its 122.
    h->setStretchLastSection(false);
    h->resizeSection(BinModel::PathColumn, 334);
    h->setSectionResizeMode(BinModel::PathColumn, QHeaderView::Stretch);
    h->setContextMenuPolicy(Qt::PreventContextMenu);
    h->viewport()->installEventFilter(this);

    sortPopup_->setObjectName(QStringLiteral("MBSortPopup"));
    const std::pair<const char*, QString> items[] = {
        {"MBPathSort", QStringLiteral("&Path sort")},        {"MBNameSort", QStringLiteral("&Name sort")},
        {"MBExtSort", QStringLiteral("&Extension sort")},    {"MBSizeSort", QStringLiteral("&Size sort")},
        {"MBDateSort", QStringLiteral("&Date sort")},        {"MBThumbnailSort", QStringLiteral("&Thumbnail sort")},
        {"MBUnsorted", QStringLiteral("&Unsorted")},         {nullptr, QString()},
        {"MBAscending", QStringLiteral("&Ascending order")}, {"MBDescending", QStringLiteral("Des&cending order")}};
    QActionGroup* group = kindGroup_;
    int value = 0;
    for (const auto& [name, caption] : items) {
        if (!name) {
            sortPopup_->addSeparator();
            group = directionGroup_;
            value = 0;
            continue;
        }
        QAction* a = sortPopup_->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setData(value++);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { onSortChosen(a); });
    }
    kindGroup_->actions().first()->setChecked(true);
    directionGroup_->actions().first()->setChecked(true);
}

void BinView::onSortChosen(QAction* chosen) {
    if (chosen->actionGroup() == kindGroup_) {
        sortKind_ = chosen->data().toInt();
        if (sortKind_ == BinUnsorted) return; // checked and stored; the order stays
    } else {
        descending_ = chosen->data().toInt() == 1;
    }
    sortBin();
}

void BinView::selectUnsorted() {
    sortKind_ = BinUnsorted;
    kindGroup_->actions().at(BinUnsorted)->setChecked(true);
}

void BinView::sortBin() {
    model_->sortEntries(sortKind_, descending_);
    if (currentIndex().isValid()) scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
}

std::vector<int> BinView::selectedRowsInOrder() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows(BinModel::PathColumn)) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int BinView::selectedCount() const { return int(selectionModel()->selectedRows(BinModel::PathColumn).size()); }

void BinView::selectAllEntries() {
    setFocus();
    selectAll();
}

int BinView::removeEntriesWithPath(const QString& fullPath) { return model_->removeEntriesWithPath(fullPath); }

int BinView::renameEntries(const QString& oldFullPath, const QString& newName) {
    const int n = model_->renameEntries(oldFullPath, newName);
    if (n > 0) selectUnsorted();
    return n;
}

void BinView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        emit playRequested();
        return;
    case Qt::Key_Space: {
        // The view's own check-box handling of Space never runs.
        event->accept();
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        emit thumbnailCommand(shift == ctrl ? 0 : (shift ? 1 : 2));
        return;
    }
    default: QTreeView::keyPressEvent(event);
    }
}

void BinView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The check box takes its own clicks; a double click elsewhere on an entry plays it.
    QTreeView::mouseDoubleClickEvent(event);
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) return;
    if (index.flags() & Qt::ItemIsUserCheckable) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        if (style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this).contains(at)) return;
    }
    emit playRequested();
}

void BinView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    emit focusEntered();
}

BinView::DropKind BinView::ClassifyDrop(DropSource from, bool carriesRows, int selected, bool onEntries,
                                        bool carriesLocalFiles) {
    switch (from) {
    case DropSource::FileTree: return DropKind::FileTree;
    case DropSource::ThisList: return carriesRows && selected == 1 && onEntries ? DropKind::Reorder : DropKind::None;
    case DropSource::OtherProgram: return carriesLocalFiles ? DropKind::Files : DropKind::None;
    case DropSource::OtherWidget: break;
    }
    return DropKind::None;
}

BinView::DropKind BinView::dropKind(const QDropEvent* event) const {
    const QMimeData* mime = event->mimeData();
    const DropSource from = fileTree_ && event->source() == fileTree_ ? DropSource::FileTree
                            : event->source() == this                 ? DropSource::ThisList
                            : event->source() == nullptr              ? DropSource::OtherProgram
                                                                      : DropSource::OtherWidget;
    // Over an entry, or in the empty room below the last one (which is "below the last").
    bool onEntries = false;
    if (from == DropSource::ThisList) {
        const QPoint pos = event->position().toPoint();
        onEntries = indexAt(pos).isValid() ||
                    (model_->size() > 0 && pos.y() > visualRect(model_->index(model_->size() - 1, 0)).bottom());
    }
    return ClassifyDrop(from, mime->hasFormat(QLatin1String(BinModel::RowsMimeType)), selectedCount(), onEntries,
                        from == DropSource::OtherProgram && !LocalFilesOfDrop(mime).isEmpty());
}

void BinView::dragEnterEvent(QDragEnterEvent* event) {
    // Accepted on entering so that moves are followed; each move decides.
    if (event->source() == fileTree_ || event->source() == this || dropKind(event) != DropKind::None) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void BinView::dragMoveEvent(QDragMoveEvent* event) {
    QTreeView::dragMoveEvent(event); // the drop indicator
    if (dropKind(event) == DropKind::None) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BinView::dropEvent(QDropEvent* event) {
    const DropKind kind = dropKind(event);
    switch (kind) {
    case DropKind::None: event->ignore(); break;
    case DropKind::FileTree:
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        emit fileTreeDropped();
        viewport()->update();
        break;
    case DropKind::Files: {
        const QStringList paths = LocalFilesOfDrop(event->mimeData());
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit filesDropped(paths);
        viewport()->update();
        break;
    }
    case DropKind::Reorder:
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        dropSelectedAt(event->position().toPoint());
        break;
    }
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

void BinView::dropSelectedAt(const QPoint& pos) {
    const std::vector<int> selected = selectedRowsInOrder();
    if (selected.empty() || model_->size() == 0) return;
    QModelIndex target = indexAt(pos);
    bool below;
    if (target.isValid()) {
        below = pos.y() > visualRect(target).center().y();
    } else {
        target = model_->index(model_->size() - 1, 0);
        below = true;
    }
    model_->moveEntry(selected.front(), target.row() + (below ? 1 : 0));
    selectUnsorted();
}

bool BinView::eventFilter(QObject* watched, QEvent* event) {
    // A click on the header, with any button, opens the sort popup there. The left button's
    // press still reaches the header, so the columns can be dragged to another place.
    if (watched == header()->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        const auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        if (me->button() != Qt::LeftButton) {
            if (event->type() == QEvent::MouseButtonPress) sortPopup_->popup(me->globalPosition().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress)
            headerPress_ = pos;
        else if ((pos - headerPress_).manhattanLength() < QApplication::startDragDistance())
            sortPopup_->popup(me->globalPosition().toPoint());
        return false;
    }
    return QTreeView::eventFilter(watched, event);
}

} // namespace hv
