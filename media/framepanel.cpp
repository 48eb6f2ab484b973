#include "media/framepanel.h"

#include <QPainter>

namespace hv {

FramePanel::FramePanel(QWidget* parent) : QWidget(parent) {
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

} // namespace hv
