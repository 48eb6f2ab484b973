// An item delegate whose cells show their whole text in a tooltip (the model's ToolTipRole) when
// the text does not fit the cell and is drawn cut off; a cell shown whole has no tooltip.
#pragma once

#include <QStyledItemDelegate>

namespace hv {

class CutTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether the cell's text, laid out as the style draws it, is wider than its room.
    bool textIsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace hv
