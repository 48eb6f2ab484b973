// The thumbnail dialogs, in which the user picks the frame of a plain movie that becomes its
// thumbnail side file. Both are made once and reused. ThumbDialog holds what they share;
// TThumbForm shows any movie through a frame source that seeks by media time; the AVI dialog
// (avithumb.h) steps the way the AVI device does and captures its panel.
#pragma once

#include <cstdint>
#include <memory>
#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QSlider;

namespace hv {

class FramePanel;
class FrameSource;
class Prompt;

class ThumbDialog : public QDialog {
    Q_OBJECT
public:
    ~ThumbDialog() override;

    // The captured thumbnail bytes; the dialog closes with OK only after a capture succeeded.
    QByteArray thumbnail() const { return thumbnail_; }
    // The frame on display; -1 when none.
    virtual int64_t shownFrame() const = 0;

    void OkBtnClick();

protected:
    // frameArea: the 120 x 90 panel the frames are drawn into, named by the dialog.
    ThumbDialog(Prompt& prompt, const char* frameArea, QWidget* parent);
    // "NAME.htn" across the top: the side file the capture goes to.
    void showSideFileName(const QString& moviePath);
    // Opens the movie in the frame source; a movie whose length cannot be read is refused, so
    // the slider never has a range that means nothing.
    bool openSource(const QString& path, QString* error);
    // The thumbnail bytes of the frame on display; empty when the capture failed.
    virtual QByteArray capture() = 0;

    Prompt& prompt_;
    std::unique_ptr<FrameSource> source_;
    QLabel* FilePanel;
    FramePanel* frameArea_;
    QSlider* TrackBar1;
    QLabel* FrameLabel;
    QByteArray thumbnail_;
};

// Every movie but AVI. The slider counts frames, each change seeks at once (also while it is
// dragged) to the media time of that frame, and OK captures the frame at its own size,
// stretched over 120 x 90.
class TThumbForm : public ThumbDialog {
    Q_OBJECT
public:
    explicit TThumbForm(Prompt& prompt, QWidget* parent = nullptr);

    // Prepares the dialog for the movie before it is shown, and shows its first frame. False:
    // *error names the file and says why.
    bool LoadMovie(const QString& path, QString* error);

    int64_t frameCount() const { return frameCount_; }
    int64_t mediaDuration() const { return mediaDuration_; } // 100 ns units
    double FrameTime() const { return frameTime_; }
    // The media time of the last seek; -1 when none since the movie was loaded.
    int64_t lastSeekTime() const { return lastSeekTime_; }
    int64_t shownFrame() const override;

    void TrackBar1Change();

protected:
    QByteArray capture() override;
    void done(int result) override;

private:
    int64_t frameCount_ = 0, mediaDuration_ = 0, lastSeekTime_ = -1;
    double frameTime_ = 0;
};

} // namespace hv
