#include "framepreview.h"

#include <climits>
#include <cmath>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>

#include "media/framepanel.h"
#include "media/framesource.h"

namespace hv {

FramePreview::FramePreview(FrameSource& source, FramePanel* panel, QSlider* slider, QLabel* label, QWidget* dialog)
    : QObject(dialog), source_(source), panel_(panel), slider_(slider), label_(label) {
    slider_->setRange(0, 0);
    slider_->setPageStep(100);
    slider_->setSingleStep(1);
    slider_->setTickPosition(QSlider::NoTicks);
    slider_->installEventFilter(this);
    connect(slider_, &QSlider::valueChanged, this, &FramePreview::sliderChanged);
}

void FramePreview::clear() {
    panel_->setImage(QImage());
    shown_ = -1;
}

void FramePreview::start() {
    slider_->setMaximum(0);
    label_->setText(QStringLiteral("Frame: 0"));
    // The panel is the whole display rectangle: frames are drawn over all of it.
    slider_->setMaximum(int(std::min<int64_t>(source_.frameCount(), INT_MAX)));
    QMetaObject::invokeMethod(this, &FramePreview::drawFirstFrame, Qt::QueuedConnection);
}

int64_t FramePreview::shownFrame() const { return source_.isOpen() ? shown_ : -1; }

// Queued behind the events that put the dialog on screen: one frame on and back, so the first
// frame shows in the panel.
void FramePreview::drawFirstFrame() {
    if (!source_.isOpen()) return;
    source_.stepForward();
    source_.stepBack();
    panel_->setImage(source_.lastFrame());
    shown_ = source_.currentFrame();
}

void FramePreview::seek() {
    if (!source_.isOpen()) return;
    const int asked = slider_->value();
    if (seekByTime_ && source_.frameCount() > 0) {
        // Halves go to the even neighbour, as the default floating-point rounding does.
        const double frameTime = double(source_.duration100ns()) / double(source_.frameCount());
        source_.seekToTime(static_cast<int64_t>(std::nearbyint(asked * frameTime)));
    } else {
        source_.seekToFrame(asked);
    }
    panel_->setImage(source_.lastFrame());
    shown_ = source_.currentFrame();
    // Past the movie's real end (a header may promise more frames than a cut-off file holds, and
    // the slider runs one past the last) the last picture stays: the slider ends there, and the
    // label names that frame, the one a capture takes.
    if (shown_ >= 0 && shown_ < asked && source_.isLastFrame()) {
        const QSignalBlocker quiet(slider_);
        slider_->setMaximum(int(shown_));
        label_->setText(QStringLiteral("Frame: ") + QString::number(shown_));
    }
}

void FramePreview::sliderChanged() {
    if (slider_->maximum() == 0) return;
    label_->setText(QStringLiteral("Frame: ") + QString::number(slider_->value()));
    // While the mouse holds the slider only the label follows; the release seeks.
    if (seekByTime_ || (!(QApplication::mouseButtons() & Qt::LeftButton) && !slider_->isSliderDown())) seek();
}

bool FramePreview::eventFilter(QObject* watched, QEvent* e) {
    if (watched == slider_ && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && slider_->maximum() != 0) {
        // After the slider has taken the release and settled on its position.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (shown_ != slider_->value()) seek();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, e);
}

} // namespace hv
