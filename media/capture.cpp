// The grabbed-frame capture needs no widgets: the frame grabber of the command-line tool is
// built from it (the panel capture lives with the panel).
#include "capture.h"

#include <cstring>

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

} // namespace hv
