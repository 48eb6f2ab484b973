// The main window's size and place: the stored geometry restored within the screen, the frame
// counted once the window manager has added it, and the user's own size kept apart from the
// one the window was cut to.
#include "mainwindow.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>

#include "binview.h"
#include "core/settingsstore.h"
#include "filetreeview.h"

namespace hv {

namespace {

// The least width of the Movie Bin's path column when a stored File Tree width is restored.
constexpr int MinBinPathWidth = 200;

} // namespace

void TForm1::applyGeometry() {
    const WindowGeometry& g = app_.geometry;
    resize(g.MainWidth > 0 ? g.MainWidth : width(), g.MainHeight > 0 ? g.MainHeight : height());
    // A stored size larger than the screen (edited by hand, or saved on a larger screen) would
    // put the window's edges out of reach and cost memory for pixels nobody sees.
    normalSize_ = size();
    fitToScreen();
    int treeWidth = g.FileTreeWidth > 0 ? g.FileTreeWidth : BuiltInTreeWidth;
    // A File Tree saved wide in a wider window (or at less scaling) would leave the Movie Bin its
    // thumbnails and a few letters of each path: the bin keeps room for both.
    treeWidth = std::max(1, std::min(treeWidth, width() - BinModel::ThumbnailColumnWidth - MinBinPathWidth));
    splitter_->setSizes({treeWidth, std::max(1, width() - treeWidth)});
    if (g.MainMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

// Cuts the window, frame included, to the free area of its screen (without panels and docks)
// and centres it there. The frame is known only once the window is on screen; before, it
// counts as nothing.
void TForm1::fitToScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - size();
    const QSize fitted = size().boundedTo(area.size() - frame);
    if (fitted != size()) {
        fittedSize_ = fitted;
        resize(fitted);
    }
    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), area).topLeft());
}

void TForm1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (e->spontaneous() || frameFitDone_) return;
    frameFitDone_ = true;
    // Some platforms know the frame at once; a window manager adds it after mapping the
    // window and moves the window then (moveEvent).
    fitToScreen();
    frameFitPending_ = true;
}

void TForm1::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    if (frameFitPending_ && frameGeometry().size() != size()) {
        frameFitPending_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (windowState() == Qt::WindowNoState) fitToScreen();
            },
            Qt::QueuedConnection);
    }
}

void TForm1::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // A size other than the one the window was cut to is the user's.
    if (!isMaximized() && !isFullScreen() && !isMinimized() && size() != fittedSize_) {
        normalSize_ = size();
        fittedSize_ = QSize();
    }
}

} // namespace hv
