// Turning a movie frame into the thumbnail's JPEG bytes.
#pragma once

#include <QByteArray>
#include <QImage>

#include "core/thumbnail.h"

namespace hv {

RgbImage ToRgbImage(const QImage& image);

// The grabbed-frame capture: the frame at its own size, stretched over 120x90 by plain pixel
// selection, then encoded. A null frame gives the blank (black) thumbnail.
QByteArray CaptureGrabbedFrame(const QImage& frame);

} // namespace hv
