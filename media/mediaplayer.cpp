#include "media/mediaplayer.h"

#include "media/mpvstream.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#if QT_CONFIG(opengl)
#include <QOpenGLContext>
#endif
#include <QTransform>
#include <QWidget>

#include "media/mpvapi.h"

#if QT_CONFIG(opengl)
#include <mpv/render_gl.h>
#endif

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace hv {

namespace {

// How long open() and a waiting frame step give mpv. Far more than a healthy file needs; a
// stream that never answers must not hang the program.
constexpr int OpenTimeoutMs = 15000;
constexpr int StepTimeoutMs = 5000;

// Reply ids of the observed properties.
constexpr uint64_t EofReachedId = 1;
constexpr uint64_t TimePosId = 2;
// Reply id of the seeks.
constexpr uint64_t SeekId = 3;

constexpr const char* Protocol = "hvx";

// While the program waits for mpv, it still draws the frames mpv hands over (mpv's video thread
// waits for each one to be drawn); it looks for them this often.
constexpr qint64 RenderPollMs = 5;

#if QT_CONFIG(opengl)
void* GlProcAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}
#endif

// mpv leaves the padding byte of "bgr0" undefined; Qt reads it as alpha wherever the picture is
// composed onto a surface with an alpha channel (a Wayland window's buffer, say). The buffer's
// rows are whole multiples of 64 bytes, 64-byte aligned, so it is done 16 bytes at a time over
// all of it, row padding included.
void MakeOpaque(unsigned char* pixels, size_t stride, int height) {
    using Quad = quint32 __attribute__((vector_size(16)));
    constexpr Quad alpha = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u};
    auto* quads = reinterpret_cast<Quad*>(__builtin_assume_aligned(pixels, 64));
    const size_t count = stride * size_t(height) / sizeof(Quad);
    for (size_t i = 0; i < count; ++i) quads[i] |= alpha;
}

double doubleProperty(mpv_handle* mpv, const char* name, double fallback) {
    double value = 0;
    return Mpv().mpv_get_property(mpv, name, MPV_FORMAT_DOUBLE, &value) >= 0 ? value : fallback;
}

int64_t intProperty(mpv_handle* mpv, const char* name, int64_t fallback) {
    int64_t value = 0;
    return Mpv().mpv_get_property(mpv, name, MPV_FORMAT_INT64, &value) >= 0 ? value : fallback;
}

bool flagProperty(mpv_handle* mpv, const char* name, bool fallback) {
    int value = 0;
    return Mpv().mpv_get_property(mpv, name, MPV_FORMAT_FLAG, &value) >= 0 ? value != 0 : fallback;
}

void setFlag(mpv_handle* mpv, const char* name, bool on) {
    int value = on ? 1 : 0;
    Mpv().mpv_set_property(mpv, name, MPV_FORMAT_FLAG, &value);
}

const mpv_node* mapValue(const mpv_node& map, const char* key, mpv_format format) {
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list) return nullptr;
    const mpv_node_list& list = *map.u.list;
    for (int i = 0; i < list.num; ++i)
        if (std::strcmp(list.keys[i], key) == 0) return list.values[i].format == format ? &list.values[i] : nullptr;
    return nullptr;
}

} // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent) {
    // libmpv refuses to start under a locale that writes numbers with a decimal comma, and
    // QApplication sets the user's locale when it is made.
    std::setlocale(LC_NUMERIC, "C");
}

MediaPlayer::~MediaPlayer() {
    close();
    delete video_.data();
}

void MediaPlayer::setDisplay(QWidget* panel) {
    if (panel == display_ && (video_ || !panel)) return;
    // mpv draws into the old widget until it is closed.
    close();
    delete video_.data();
    display_ = panel;
    if (!panel) return;
    makeVideoWidget(ChosenVideoRenderer());
}

void MediaPlayer::makeVideoWidget(VideoRenderer renderer) {
    // A widget replaced while a movie opens does not close it.
    if (video_) disconnect(video_, nullptr, this, nullptr);
    delete video_.data();
    renderer_ = renderer;
    QWidget* video = nullptr;
#if QT_CONFIG(opengl)
    if (renderer == VideoRenderer::OpenGL) video = new GlVideoView(display_);
#endif
    if (!video) video = new SoftwareVideoView(display_);
    video->setObjectName(QStringLiteral("VideoView"));
    video->setGeometry(displayRect_);
    video->hide();
    // Should the panel go while a movie is open, mpv must stop drawing for it.
    connect(video, &QObject::destroyed, this, &MediaPlayer::close);
    video_ = video;
}

bool MediaPlayer::createRenderContext() {
#if QT_CONFIG(opengl)
    if (renderer_ == VideoRenderer::OpenGL) {
        gl_ = std::make_unique<GlFrameTarget>();
        if (gl_->create()) {
            mpv_opengl_init_params init{GlProcAddress, nullptr};
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                {MPV_RENDER_PARAM_INVALID, nullptr}};
            const int result = Mpv().mpv_render_context_create(&render_, mpv_, params);
            gl_->doneCurrent();
            if (result >= 0) {
                Mpv().mpv_render_context_set_update_callback(render_, &MediaPlayer::renderUpdate, this);
                return true;
            }
        }
        // OpenGL that cannot draw here: the picture is drawn in software instead, from now on.
        gl_.reset();
        render_ = nullptr;
        makeVideoWidget(VideoRenderer::Software);
    }
#endif
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (Mpv().mpv_render_context_create(&render_, mpv_, params) < 0) {
        render_ = nullptr;
        return false;
    }
    Mpv().mpv_render_context_set_update_callback(render_, &MediaPlayer::renderUpdate, this);
    return true;
}

void MediaPlayer::freeRenderContext() {
#if QT_CONFIG(opengl)
    if (render_) {
        // The OpenGL renderer frees its resources in its own context.
        if (gl_) gl_->makeCurrent();
        Mpv().mpv_render_context_free(std::exchange(render_, nullptr));
        if (gl_) gl_->doneCurrent();
    }
    gl_.reset();
    if (auto* view = dynamic_cast<GlVideoView*>(video_.data())) view->setTexture(0);
#else
    if (render_) Mpv().mpv_render_context_free(std::exchange(render_, nullptr));
#endif
    renderWanted_ = false;
    if (auto* view = dynamic_cast<SoftwareVideoView*>(video_.data())) view->clearPicture();
}

void MediaPlayer::renderUpdate(void* self) {
    // On mpv's thread: no mpv call is allowed here, and nothing of Qt's but posting.
    auto* player = static_cast<MediaPlayer*>(self);
    player->renderWanted_ = true;
    if (!player->renderQueued_.exchange(true))
        QMetaObject::invokeMethod(
            player,
            [player] {
                player->renderQueued_ = false;
                if (player->renderWanted_) player->renderFrame();
            },
            Qt::QueuedConnection);
}

void MediaPlayer::renderFrame() {
    renderWanted_ = false;
    if (!render_) return;
    // Drawn whenever mpv asked, new frame or not: a frame not drawn within mpv's patience (a busy
    // or loaded UI thread) becomes mpv's current frame without being announced again, and only a
    // redraw shows it then. A paused seek would otherwise leave the old picture up for good.
    Mpv().mpv_render_context_update(render_);
    // The frame is drawn when it is due: mpv hands it over then (no timing offset), and the UI
    // thread never blocks in the render call waiting for its time.
    int block = 0;
    const qreal ratio = video_ ? video_->devicePixelRatioF() : 1.0;
    const QSize pixels = (QSizeF(displayRect_.size()) * ratio).toSize();
    const auto skip = [&] {
        int skipRendering = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SKIP_RENDERING, &skipRendering},
                                     {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        Mpv().mpv_render_context_render(render_, params);
    };

#if QT_CONFIG(opengl)
    if (gl_) {
        if (!gl_->makeCurrent()) return;
        auto* view = dynamic_cast<GlVideoView*>(video_.data());
        const unsigned fbo = view && !pixels.isEmpty() ? gl_->framebuffer(pixels) : 0;
        if (!fbo) {
            skip();
        } else {
            mpv_opengl_fbo target{int(fbo), pixels.width(), pixels.height(), 0};
            int flip = 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                         {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                         {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            Mpv().mpv_render_context_render(render_, params);
            // The widget samples the texture in its own context.
            gl_->finish();
            view->setTexture(gl_->texture());
            view->update();
        }
        gl_->doneCurrent();
        return;
    }
#endif

    auto* view = dynamic_cast<SoftwareVideoView*>(video_.data());
    size_t stride = 0;
    // A picture the widget turns a quarter is drawn with its sides the other way round.
    const QSize drawn = rotation_ % 180 == 90 ? pixels.transposed() : pixels;
    unsigned char* buffer = view && !drawn.isEmpty() ? view->buffer(drawn, stride) : nullptr;
    if (!buffer) {
        skip();
        return;
    }
    int size[2] = {drawn.width(), drawn.height()};
    char format[] = "bgr0";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, buffer},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (Mpv().mpv_render_context_render(render_, params) < 0) return;
    MakeOpaque(buffer, stride, drawn.height());
    view->pictureReady(ratio, rotation_);
}

QImage MediaPlayer::shownPicture() const {
    if (!mpv_ || !video_) return {};
    if (auto* view = dynamic_cast<SoftwareVideoView*>(video_.data()))
        return view->picture().isNull() ? QImage() : view->picture().copy();
#if QT_CONFIG(opengl)
    if (auto* view = dynamic_cast<GlVideoView*>(video_.data())) return view->grabFramebuffer();
#endif
    return {};
}

bool MediaPlayer::open() {
    close();
    error_.clear();
    std::setlocale(LC_NUMERIC, "C");

    QString shownName = shownName_.isEmpty() ? QFileInfo(fileName_).fileName() : shownName_;
    if (shownName.isEmpty()) shownName = fileName_;
    const auto fail = [&](const QString& why) {
        close();
        error_ = tr("Cannot open %1: %2").arg(shownName, why);
        return false;
    };

    // libmpv is loaded with the first movie opened.
    if (QString why; !LoadMpv(why)) return fail(why);
    mpv_ = Mpv().mpv_create();
    if (!mpv_) return fail(tr("the media player could not start"));

    // At the end the last picture stays, paused, until the user plays again.
    Mpv().mpv_set_option_string(mpv_, "pause", "yes");
    Mpv().mpv_set_option_string(mpv_, "keep-open", "yes");
    Mpv().mpv_set_option_string(mpv_, "hr-seek", "yes");
    // An exact seek asks the demuxer for the key frame before the place and decodes forward
    // from it. With B-frames in an AVI the key frame's index time is when it is decoded, ahead
    // of the pictures shown before it; landing on it would skip them. Searching half a second
    // early (mpv's own margin for its backward frame steps) starts at the key frame before.
    Mpv().mpv_set_option_string(mpv_, "hr-seek-demuxer-offset", "0.5");
    // The display rectangle is the picture: the program sizes it, mpv fills it.
    Mpv().mpv_set_option_string(mpv_, "keepaspect", "no");
    // The program's own keys and mouse run the player; mpv takes no input of its own. Its
    // video window must not even ask the X server for key, button and pointer events: X gives
    // them to the innermost window that asked, so the player window under it would never see a
    // click or a key over the picture.
    Mpv().mpv_set_option_string(mpv_, "input-default-bindings", "no");
    Mpv().mpv_set_option_string(mpv_, "input-vo-keyboard", "no");
    Mpv().mpv_set_option_string(mpv_, "input-cursor", "no");
    Mpv().mpv_set_option_string(mpv_, "cursor-autohide", "no");
    Mpv().mpv_set_option_string(mpv_, "osc", "no");
    Mpv().mpv_set_option_string(mpv_, "idle", "yes");
    Mpv().mpv_set_option_string(mpv_, "terminal", "no");
    // None of mpv's bundled scripts has anything to do here; skipping them opens sooner.
    Mpv().mpv_set_option_string(mpv_, "ytdl", "no");
    Mpv().mpv_set_option_string(mpv_, "load-stats-overlay", "no");
    Mpv().mpv_set_option_string(mpv_, "load-osd-console", "no");
    Mpv().mpv_set_option_string(mpv_, "load-auto-profiles", "no");

    // mpv draws through its render API into the video widget; HALVANTO_MPV_VO names another
    // output by hand (the tests use "null": decode without showing). Without a panel nothing is
    // shown either, rather than let mpv open a window of its own.
    const QByteArray vo = qgetenv("HALVANTO_MPV_VO");
    const bool draw = video_ && (vo.isEmpty() || vo == "libmpv");
    Mpv().mpv_set_option_string(mpv_, "vo", !vo.isEmpty() ? vo.constData() : draw ? "libmpv" : "null");
    // Each frame is handed over when it is due rather than ahead of time, so drawing it never
    // holds the UI thread until its time comes.
    if (draw) Mpv().mpv_set_option_string(mpv_, "video-timing-offset", "0");
    // The movie is decoded in software; probing the graphics drivers' decoders only costs time.
    if (draw) Mpv().mpv_set_option_string(mpv_, "gpu-hwdec-interop", "no");
    const QByteArray ao = qgetenv("HALVANTO_MPV_AO");
    if (!ao.isEmpty()) Mpv().mpv_set_option_string(mpv_, "ao", ao.constData());

    if (const int result = Mpv().mpv_initialize(mpv_); result < 0) return fail(QString::fromUtf8(Mpv().mpv_error_string(result)));
    // Before the file loads: mpv's video output needs the render context when it starts.
    if (draw && !createRenderContext()) return fail(tr("the picture cannot be drawn"));
    // mpv's software renderer cannot turn a picture (a phone's portrait video, whose display
    // matrix says "rotate 90"): it trips over its own size checks and aborts the program. It
    // draws the picture as decoded, and the video widget turns it.
    const bool qtTurns = draw && renderer_ == VideoRenderer::Software;
    if (qtTurns) Mpv().mpv_set_option_string(mpv_, "video-rotate", "no");

    QByteArray target = fileName_.toUtf8();
    if (deviceType_ == DeviceType::AVIVideo) {
        if (const int result = addMmioStreamProtocol(mpv_, Protocol, sourceContext_); result < 0)
            return fail(QString::fromUtf8(Mpv().mpv_error_string(result)));
        target = QByteArray(Protocol) + "://" + target;
    }
    Mpv().mpv_observe_property(mpv_, EofReachedId, "eof-reached", MPV_FORMAT_FLAG);

    const char* load[] = {"loadfile", target.constData(), nullptr};
    if (const int result = Mpv().mpv_command(mpv_, load); result < 0) return fail(QString::fromUtf8(Mpv().mpv_error_string(result)));

    // Loaded once mpv has shown the first picture (or, without a picture, is ready to play):
    // from then on every property the program reads has its value.
    bool loaded = false;
    int failure = 0;
    const bool ready = waitUntil(
        [&](const mpv_event& event) {
            switch (event.event_id) {
            case MPV_EVENT_FILE_LOADED: loaded = true; return false;
            case MPV_EVENT_PLAYBACK_RESTART: return loaded;
            case MPV_EVENT_END_FILE: {
                const auto* end = static_cast<const mpv_event_end_file*>(event.data);
                // Anything else that ends the file before it played (a playlist mpv would
                // follow, say) is just as much not a movie.
                failure = end->reason == MPV_END_FILE_REASON_ERROR && end->error < 0 ? end->error
                                                                                     : MPV_ERROR_UNKNOWN_FORMAT;
                return true;
            }
            case MPV_EVENT_SHUTDOWN: failure = MPV_ERROR_GENERIC; return true;
            default: return false;
            }
        },
        OpenTimeoutMs);
    if (failure < 0) return fail(QString::fromUtf8(Mpv().mpv_error_string(failure)));
    if (!ready) return fail(tr("the movie did not load in time"));

    // MPEG program and transport streams have no index: libavformat finds a time by searching
    // the file, lands on any picture near it, and the decoder then skips on to the next key
    // frame. Searching a whole second early (more than these streams' key frame distances)
    // still finds a key frame before the place asked for.
    {
        char* format = Mpv().mpv_get_property_string(mpv_, "file-format");
        if (format && (std::strcmp(format, "mpeg") == 0 || std::strcmp(format, "mpegts") == 0 ||
                       std::strcmp(format, "mpegvideo") == 0)) {
            double offset = 1.0;
            Mpv().mpv_set_property(mpv_, "hr-seek-demuxer-offset", MPV_FORMAT_DOUBLE, &offset);
        }
        Mpv().mpv_free(format);
    }

    fps_ = doubleProperty(mpv_, "container-fps", 0);
    if (!(fps_ > 0)) fps_ = 25;
    // The picture's own size; the track's declared size for a decoder that has not said yet.
    int width = int(intProperty(mpv_, "video-params/w", intProperty(mpv_, "width", 0)));
    int height = int(intProperty(mpv_, "video-params/h", intProperty(mpv_, "height", 0)));
    // Clockwise, as the file's display matrix says; mpv turns only by quarters.
    const int64_t turn = intProperty(mpv_, "current-tracks/video/demux-rotation", 0);
    const int quarterTurn = turn % 90 == 0 ? int((turn % 360 + 360) % 360) : 0;
    if (quarterTurn % 180 == 90) std::swap(width, height);
    rotation_ = qtTurns ? quarterTurn : 0;
    displayRect_ = QRect(0, 0, width, height);
    if (video_) {
        video_->setGeometry(displayRect_);
        video_->show();
    }
    renderFrame(); // the first picture, at its own size

    // From here on events are handled on the UI thread, queued from mpv's.
    Mpv().mpv_set_wakeup_callback(
        mpv_,
        [](void* self) {
            auto* player = static_cast<MediaPlayer*>(self);
            QMetaObject::invokeMethod(player, [player] { player->handleEvents(); }, Qt::QueuedConnection);
        },
        this);
    return true;
}

void MediaPlayer::close() {
    playRequested_ = false;
    atEnd_ = false;
    seeksSent_ = 0;
    seeking_ = false;
    lastSeekStarted_ = false;
    seekFailed_ = false;
    rotation_ = 0;
    if (!mpv_) return;
    if (qEnvironmentVariableIsSet("HALVANTO_MPV_STATS"))
        std::fprintf(stderr, "halvanto-player: frame-drop-count=%lld vo-drop-frame-count=%lld\n",
                     static_cast<long long>(intProperty(mpv_, "frame-drop-count", 0)),
                     static_cast<long long>(intProperty(mpv_, "vo-drop-frame-count", 0)));
    // The render context goes before mpv, as libmpv demands.
    freeRenderContext();
    // Cleared first: events handled while mpv goes down must find it gone.
    mpv_handle* mpv = std::exchange(mpv_, nullptr);
    Mpv().mpv_terminate_destroy(mpv);
    if (video_) video_->hide();
}

void MediaPlayer::play() {
    if (!mpv_) return;
    // News from before this call (an end reached by a seek, say) must not end this play.
    handleEvents();
    if (!mpv_) return;
    if (atEnd_ || eofReached()) {
        const char* rewind[] = {"seek", "0", "absolute+exact", nullptr};
        Mpv().mpv_command(mpv_, rewind);
        atEnd_ = false;
    }
    playRequested_ = true;
    setFlag(mpv_, "pause", false);
}

void MediaPlayer::stop() {
    playRequested_ = false;
    if (mpv_) setFlag(mpv_, "pause", true);
}

bool MediaPlayer::isPlaying() const { return mpv_ && !flagProperty(mpv_, "pause", true); }

bool MediaPlayer::eofReached() const { return mpv_ && flagProperty(mpv_, "eof-reached", false); }

int64_t MediaPlayer::toUnits(double seconds) const {
    if (!(seconds > 0)) return 0;
    return std::llround(seconds * (timeFormat_ == TimeFormat::Frames ? fps_ : 1000.0));
}

int64_t MediaPlayer::position() const {
    if (!mpv_) return 0;
    // mpv reports the last picture's start there; the slider's end is the movie's end.
    if (atEnd_ || eofReached()) return length();
    return toUnits(doubleProperty(mpv_, "time-pos", 0));
}

int64_t MediaPlayer::length() const { return mpv_ ? toUnits(doubleProperty(mpv_, "duration", 0)) : 0; }

void MediaPlayer::setPosition(int64_t position) {
    if (!mpv_) return;
    const int64_t end = length();
    atEnd_ = end > 0 && position >= end;
    if (atEnd_) {
        // mpv shows the last picture, but halted there it does not count itself at the end
        // until it plays on; the position says end all the same.
        const char* seek[] = {"seek", "100", "absolute-percent+exact", nullptr};
        sendSeek(seek);
        return;
    }
    const double seconds = double(std::max<int64_t>(position, 0)) / (timeFormat_ == TimeFormat::Frames ? fps_ : 1000.0);
    // QByteArray::number writes a decimal point whatever the locale.
    const QByteArray target = QByteArray::number(seconds, 'f', 6);
    const char* seek[] = {"seek", target.constData(), "absolute+exact", nullptr};
    sendSeek(seek);
}

void MediaPlayer::sendSeek(const char** command) {
    if (Mpv().mpv_command_async(mpv_, SeekId, command) < 0) return;
    ++seeksSent_;
    seeking_ = true;
    lastSeekStarted_ = false;
    seekFailed_ = false;
}

bool MediaPlayer::waitForPosition(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    handleEvents();
    while (mpv_ && seeking_) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) return false;
        const mpv_event* event = nextEvent(left);
        if (event->event_id != MPV_EVENT_NONE) handleEvent(*event);
    }
    return mpv_ && !seekFailed_;
}

void MediaPlayer::setDisplayRect(const QRect& rect) {
    const bool resized = rect.size() != displayRect_.size();
    displayRect_ = rect;
    if (video_) video_->setGeometry(rect);
    // The picture is drawn anew at its new size, also when halted.
    if (resized) renderFrame();
}

void MediaPlayer::step() { frameStep("frame-step"); }

void MediaPlayer::back() { frameStep("frame-back-step"); }

void MediaPlayer::frameStep(const char* command) {
    // Without a picture there is no frame to step to, and mpv would not say it did nothing.
    if (!mpv_ || intProperty(mpv_, "vid", 0) <= 0) return;
    const bool forward = std::strcmp(command, "frame-step") == 0;
    // Nothing follows the end; a step back from it goes to the picture before the last.
    if (forward && atEnd_) return;
    atEnd_ = false;
    const char* args[] = {command, nullptr};
    for (int i = 0; i < frames_ && mpv_; ++i) {
        if (!wait_) {
            Mpv().mpv_command_async(mpv_, 0, args);
            continue;
        }
        // Nothing follows a step forward from the last picture.
        if (forward && eofReached()) return;
        handleEvents(); // what is queued belongs to earlier commands
        if (!mpv_) return;
        const double before = doubleProperty(mpv_, "time-pos", -1);
        Mpv().mpv_observe_property(mpv_, TimePosId, "time-pos", MPV_FORMAT_DOUBLE);
        Mpv().mpv_command(mpv_, args);
        // A step back is a seek, which ends with a restart; a step forward just moves on, to
        // the next picture or to the end.
        waitUntil(
            [&](const mpv_event& event) {
                if (event.event_id == MPV_EVENT_PLAYBACK_RESTART) return true;
                if (event.event_id != MPV_EVENT_PROPERTY_CHANGE) return false;
                const auto* property = static_cast<const mpv_event_property*>(event.data);
                if (property->format == MPV_FORMAT_NONE || !property->data) return false;
                if (event.reply_userdata == TimePosId) return *static_cast<const double*>(property->data) != before;
                return event.reply_userdata == EofReachedId && *static_cast<const int*>(property->data) != 0;
            },
            StepTimeoutMs);
        if (mpv_) Mpv().mpv_unobserve_property(mpv_, TimePosId);
    }
}

QImage MediaPlayer::screenshot() const {
    if (!mpv_) return {};
    const char* args[] = {"screenshot-raw", "video", nullptr};
    mpv_node result;
    if (Mpv().mpv_command_ret(mpv_, args, &result) < 0) return {};

    QImage image;
    const mpv_node* w = mapValue(result, "w", MPV_FORMAT_INT64);
    const mpv_node* h = mapValue(result, "h", MPV_FORMAT_INT64);
    const mpv_node* stride = mapValue(result, "stride", MPV_FORMAT_INT64);
    const mpv_node* format = mapValue(result, "format", MPV_FORMAT_STRING);
    const mpv_node* data = mapValue(result, "data", MPV_FORMAT_BYTE_ARRAY);
    if (w && h && stride && format && data && std::strcmp(format->u.string, "bgr0") == 0 && w->u.int64 > 0 &&
        h->u.int64 > 0 && stride->u.int64 >= w->u.int64 * 4 &&
        int64_t(data->u.ba->size) >= stride->u.int64 * h->u.int64) {
        // bgr0 is Format_RGB32's byte order, but with the padding byte zero where Qt wants an
        // opaque alpha; the copy also frees the picture from mpv's buffer.
        image = QImage(int(w->u.int64), int(h->u.int64), QImage::Format_RGB32);
        const auto* source = static_cast<const uchar*>(data->u.ba->data);
        for (int y = 0; y < image.height(); ++y) {
            const auto* in = reinterpret_cast<const quint32*>(source + y * stride->u.int64);
            auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) out[x] = in[x] | 0xff000000u;
        }
    }
    Mpv().mpv_free_node_contents(&result);
    return rotation_ && !image.isNull() ? image.transformed(QTransform().rotate(rotation_)) : image;
}

const mpv_event* MediaPlayer::nextEvent(qint64 leftMs) {
    if (renderWanted_) renderFrame();
    const qint64 wait = render_ ? std::min(leftMs, RenderPollMs) : leftMs;
    return Mpv().mpv_wait_event(mpv_, double(wait) / 1000.0);
}

void MediaPlayer::handleEvents() {
    while (mpv_) {
        const mpv_event* event = Mpv().mpv_wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        handleEvent(*event);
    }
}

void MediaPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        if (event.reply_userdata != EofReachedId) break;
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        if (property->format != MPV_FORMAT_FLAG || !*static_cast<const int*>(property->data)) break;
        // The notice may be older than a rewind; only an end that still holds counts.
        if (playRequested_ && eofReached()) {
            playRequested_ = false;
            emit endReached();
        }
        break;
    }
    case MPV_EVENT_COMMAND_REPLY:
        if (event.reply_userdata != SeekId || seeksSent_ == 0) break;
        // A seek mpv refused moves nothing, and no restart follows it.
        if (--seeksSent_ == 0 && event.error < 0) {
            seeking_ = false;
            seekFailed_ = true;
        }
        break;
    case MPV_EVENT_SEEK:
        // mpv takes a seek command at once but may carry it out later (it holds a seek back
        // until the one before has shown its picture), and merges the seeks still waiting. The
        // first seek it starts after taking the last command is the one that goes there.
        if (seeksSent_ == 0) lastSeekStarted_ = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (lastSeekStarted_) seeking_ = false;
        break;
    case MPV_EVENT_SHUTDOWN: close(); break;
    default: break;
    }
}

bool MediaPlayer::waitUntil(const std::function<bool(const mpv_event&)>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (mpv_) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) return false;
        const mpv_event* event = nextEvent(left);
        if (event->event_id == MPV_EVENT_NONE) continue;
        // Judged before it is handled: handling may close the player, which frees the event.
        const bool finished = done(*event);
        handleEvent(*event);
        if (finished) return true;
    }
    return false;
}

} // namespace hv
