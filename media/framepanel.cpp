/*
 * Paints a frame stretched over a fixed-size panel, and grabs a panel's pixels back as encoded
 * thumbnail bytes.
 */
#include "media/framepanel.h"

#include "media/capture.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace hv {

FramePanel::FramePanel(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rect, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
}

void FramePanel::setImage(const QImage& image) {
    image_ = image;
    update();
}

void FramePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), image_);
    }
}

QByteArray CaptureFramePanel(QWidget* panel) {
    QImage shown = panel->grab().toImage();
    // At a pixel ratio of 2 a 120x90 panel is grabbed as 240x180.
    if (shown.size() != panel->size())
        shown = shown.scaled(panel->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return EncodeThumbnail(ToRgbImage(shown));
}

} // namespace hv
