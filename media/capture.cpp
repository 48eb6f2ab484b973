#include "capture.h"

#include <cstring>
#include <QPixmap>
#include <QWidget>

namespace hv {

RgbImage ToRgbImage(const QImage& image) {
    if (image.isNull()) return RgbImage();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    RgbImage out(rgb.width(), rgb.height());
    const size_t row = size_t(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(out.rgb.data() + size_t(y) * row, rgb.constScanLine(y), row);
    return out;
}

QByteArray CaptureGrabbedFrame(const QImage& frame) { return EncodeThumbnail(StretchToThumbnail(ToRgbImage(frame))); }

QByteArray CaptureFramePanel(QWidget* panel) {
    QImage shown = panel->grab().toImage();
    if (shown.size() != panel->size()) shown = shown.scaled(panel->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return EncodeThumbnail(ToRgbImage(shown));
}

} // namespace hv
