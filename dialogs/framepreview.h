// The movie preview of the dialogs in which the user picks a thumbnail frame of an AVI movie
// (Encrypt and the AVI thumbnail dialog): frames drawn over a 120 x 90 panel, a slider over the
// movie's frames and a label with the slider's position. Keys move the preview at once; while
// the mouse holds the slider only the label follows, and its release seeks.
#pragma once

#include <cstdint>
#include <QObject>

class QLabel;
class QSlider;
class QWidget;

namespace hv {

class FramePanel;
class FrameSource;

class FramePreview : public QObject {
    Q_OBJECT
public:
    FramePreview(FrameSource& source, FramePanel* panel, QSlider* slider, QLabel* label, QWidget* dialog);

    // When the dialog shows: the slider spans the movie's frames from 0, the label says
    // "Frame: 0", and once the dialog is on screen the first frame is drawn.
    void start();
    // Before a movie is opened: a black panel.
    void clear();
    // Movies other than AVI: every move of the slider seeks, also while the mouse drags it, to
    // the media time of its frame, as the Create Thumbnail dialog does, so that the picture is
    // the one the player shows at that time (also for a phone's variable frame rate). Off by
    // default: the AVI device's frame-number seeks.
    void setSeekByTime(bool on) { seekByTime_ = on; }
    // The frame the panel shows; -1 when none.
    int64_t shownFrame() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void sliderChanged();
    void drawFirstFrame();
    void seek();

    FrameSource& source_;
    FramePanel* panel_;
    QSlider* slider_;
    QLabel* label_;
    int64_t shown_ = -1;
    bool seekByTime_ = false;
};

} // namespace hv
