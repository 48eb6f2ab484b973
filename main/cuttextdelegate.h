// An item delegate whose cells show their whole text in a tooltip (the model's ToolTipRole) when
// the text does not fit the cell and is drawn cut off; a cell shown whole has no tooltip. The
// tooltip's path is broken into lines that fit the screen.
#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

namespace hv {

// A path in lines no wider than width: each line ends after a '/' where one fits, and a name
// longer than a line is broken inside. Joined, the lines are the path again.
QStringList PathLines(const QString& path, const QFontMetrics& metrics, int width);

// A path cut to width so that its file name stays whole, the folders losing their middle; where
// even the name does not fit, its end (the extension) stays.
QString ElidePathKeepingName(const QString& path, const QFontMetrics& metrics, int width);

class CutTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether the cell's text, laid out as the style draws it, is wider than its room.
    bool textIsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    // The width the style leaves for the text of a cell laid out as o says.
    static int textRoom(const QStyleOptionViewItem& o);
};

} // namespace hv
