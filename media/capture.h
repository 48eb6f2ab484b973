// Turning a movie frame into the thumbnail's JPEG bytes.
#pragma once

#include <QByteArray>
#include <QImage>

class QWidget;

#include "core/thumbnail.h"

namespace hv {

RgbImage ToRgbImage(const QImage& image);

// The grabbed-frame capture: the frame at its own size, stretched over 120x90 by plain pixel
// selection, then encoded. A null frame gives the blank (black) thumbnail.
QByteArray CaptureGrabbedFrame(const QImage& frame);

// The frame-panel capture: the pixels of the panel as it shows them (the preview frame already
// drawn over its whole area), encoded. On a high-density screen the grab is taken back to the
// panel's own size in pixels.
QByteArray CaptureFramePanel(QWidget* panel);

} // namespace hv
