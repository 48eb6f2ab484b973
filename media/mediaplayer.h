// The media player the player window drives: libmpv, drawing through its render API into a
// widget Qt owns (the same on X11, Wayland and offscreen). Two device types: AutoSelect plays a
// file by path; AVIVideo reads its file name through the mmio layer (so "halvanto.hvx+" reaches
// the decrypting media source), via a libmpv stream protocol with the scheme "hvx".
//
// Every call runs on the UI thread, and so does the rendering. libmpv's wakeup and render update
// callbacks only queue a call to this object on the UI thread, where its events are handled and
// its frames drawn. close() tears mpv down; it runs before the display widget goes (the
// destructor closes too).
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "media/videoview.h"

class QWidget;
struct mpv_handle;
struct mpv_event;
struct mpv_render_context;

namespace hv {

class MediaPlayer : public QObject {
    Q_OBJECT
public:
    enum class DeviceType { AutoSelect, AVIVideo };
    enum class TimeFormat { Milliseconds, Frames };

    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    void setDeviceType(DeviceType type) { deviceType_ = type; }
    DeviceType deviceType() const { return deviceType_; }
    // A path for AutoSelect; for AVIVideo the name given to the mmio layer.
    void setFileName(const QString& name) { fileName_ = name; }
    QString fileName() const { return fileName_; }
    // How error texts name the file; the file name of fileName() when empty. The caller that
    // opens a movie under another name (the media source's) names the user's file here.
    void setShownName(const QString& name) { shownName_ = name; }
    // Passed to the mmio procedure of every open as adwInfo[1] (AVIVideo only).
    void setSourceContext(intptr_t context) { sourceContext_ = context; }
    // The panel the video is drawn into; the player keeps a child widget of it whose geometry is
    // the display rectangle and which shows the picture scaled to fill it.
    void setDisplay(QWidget* panel);
    // The widget the picture is drawn in (a child of the display panel); null without a panel.
    QWidget* videoWidget() const { return video_; }

    // Opens the file and decodes its first frame; paused at position 0. On failure the player
    // stays closed and errorText() says why, naming the file.
    bool open();
    QString errorText() const { return error_; }
    bool isOpen() const { return mpv_ != nullptr; }
    void close();

    // Plays from the current position; at the end it rewinds to the start first.
    void play();
    // Halts at the current position; the file stays open.
    void stop();
    bool isPlaying() const;

    void setTimeFormat(TimeFormat format) { timeFormat_ = format; }
    TimeFormat timeFormat() const { return timeFormat_; }
    // In the time format's units. At the end of the movie the position equals length().
    int64_t position() const;
    // An exact seek; returns at once.
    void setPosition(int64_t position);
    // Handles the player's events until the picture of the last setPosition is on display;
    // true at once when no seek is under way. False when the time ran out first, the seek
    // failed or the player closed.
    bool waitForPosition(int timeoutMs);
    int64_t length() const;

    // Right after open: (0, 0, natural width, natural height), 0 x 0 for a file without a
    // picture. After setDisplayRect: the rectangle of the panel the video is drawn into.
    QRect displayRect() const { return displayRect_; }
    void setDisplayRect(const QRect& rect);

    // Frame steps for redrawing a still frame: `frames` frames per step; with the wait flag a
    // step returns once the frame is shown.
    void setFrames(int frames) { frames_ = frames; }
    void setWait(bool wait) { wait_ = wait; }
    void step();
    void back();

    // The picture on display at the video's own size (for tests and checks); null when none.
    QImage screenshot() const;
    // The picture as the video widget shows it, at the display rectangle's size; null when
    // nothing is drawn.
    QImage shownPicture() const;

signals:
    // The movie reached its end while playing.
    void endReached();

private:
    void handleEvents();
    // One event, whether it comes through handleEvents or through a wait.
    void handleEvent(const mpv_event& event);
    // Handles events until `done` accepts one; false when the time ran out first.
    bool waitUntil(const std::function<bool(const mpv_event&)>& done, int timeoutMs);
    void frameStep(const char* command);
    void sendSeek(const char** command);
    bool eofReached() const;
    int64_t toUnits(double seconds) const;
    // The next event, waiting up to leftMs for it; the frames mpv hands over meanwhile are drawn.
    const mpv_event* nextEvent(qint64 leftMs);
    void makeVideoWidget(VideoRenderer renderer);
    bool createRenderContext();
    void freeRenderContext();
    // Draws the frame mpv has ready, or else its current one again (after a change of size, or a
    // frame mpv stopped waiting for); without a place to draw it, mpv is still told it was shown.
    void renderFrame();
    static void renderUpdate(void* self);

    mpv_handle* mpv_ = nullptr;
    mpv_render_context* render_ = nullptr;
    VideoRenderer renderer_ = VideoRenderer::Software;
#if QT_CONFIG(opengl)
    std::unique_ptr<GlFrameTarget> gl_;
#endif
    // Set by mpv's render thread when a frame is ready; a call to draw it is queued once.
    std::atomic<bool> renderWanted_{false};
    std::atomic<bool> renderQueued_{false};
    DeviceType deviceType_ = DeviceType::AutoSelect;
    TimeFormat timeFormat_ = TimeFormat::Milliseconds;
    QString fileName_;
    QString shownName_;
    QString error_;
    intptr_t sourceContext_ = 0;
    QPointer<QWidget> display_;
    QPointer<QWidget> video_; // the child the picture is drawn in
    QRect displayRect_;
    // Clockwise degrees the video widget turns mpv's picture by (software drawing only).
    int rotation_ = 0;
    int frames_ = 1;
    bool wait_ = true;
    double fps_ = 25;
    // play() was called and neither stop() nor the end came since: the end then is news.
    bool playRequested_ = false;
    // Sent to the end while halted: mpv shows the last picture without being at its end.
    bool atEnd_ = false;
    // Seek commands mpv has not yet taken; whether the picture of the last one is still to
    // come; whether mpv has started the seek that goes there (playback restarts once its
    // picture is on display).
    int seeksSent_ = 0;
    bool seeking_ = false;
    bool lastSeekStarted_ = false;
    bool seekFailed_ = false;
};

} // namespace hv
