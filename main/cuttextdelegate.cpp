#include "cuttextdelegate.h"

#include <climits>
#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>
#include <utility>

namespace hv {

QStringList PathLines(const QString& path, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString line;
    qsizetype at = 0;
    while (at < path.size()) {
        // The next piece: up to and with the next '/', or the rest.
        const qsizetype slash = path.indexOf(QLatin1Char('/'), at);
        const qsizetype end = slash < 0 ? path.size() : slash + 1;
        const QString piece = path.mid(at, end - at);
        at = end;
        if (metrics.horizontalAdvance(line + piece) <= width) {
            line += piece;
            continue;
        }
        if (!line.isEmpty()) lines << std::exchange(line, QString());
        // A piece wider than a line of its own is broken where the line is full.
        for (const QChar c : piece) {
            if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) lines << std::exchange(line, QString());
            line += c;
        }
    }
    if (!line.isEmpty() || lines.isEmpty()) lines << line;
    return lines;
}

QString ElidePathKeepingName(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? path : path.mid(slash);
    const QString ellipsis(QChar(0x2026));
    const int nameWidth = metrics.horizontalAdvance(name);
    if (slash > 0 && nameWidth + metrics.horizontalAdvance(ellipsis) <= width) {
        const QString folders = metrics.elidedText(path.left(slash), Qt::ElideMiddle, width - nameWidth);
        return (folders.isEmpty() ? ellipsis : folders) + name;
    }
    return metrics.elidedText(path, Qt::ElideLeft, width);
}

int CutTextDelegate::textRoom(const QStyleOptionViewItem& o) {
    const QWidget* widget = o.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &o, widget);
    // The style keeps this margin on both sides of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return room.width() - 2 * margin;
}

bool CutTextDelegate::textIsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    // The whole text: a subclass may have cut o.text to the cell already.
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!(o.features & QStyleOptionViewItem::HasDisplay) || text.isEmpty()) return false;
    return o.fontMetrics.horizontalAdvance(text) > textRoom(o);
}

bool CutTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString whole = index.data(Qt::ToolTipRole).toString();
    if (whole.isEmpty() || !textIsCut(option, index)) {
        QToolTip::hideText();
        return true;
    }
    // A line wider than the screen would run past its edge, and Qt would add an empty line
    // trying to wrap a path that has no spaces.
    const QScreen* screen = view->screen();
    const QFontMetrics metrics(QToolTip::font());
    const int width = screen ? screen->availableGeometry().width() - 4 * metrics.averageCharWidth() : INT_MAX;
    QToolTip::showText(event->globalPos(), PathLines(whole, metrics, width).join(QLatin1Char('\n')), view->viewport(),
                       option.rect);
    return true;
}

} // namespace hv
