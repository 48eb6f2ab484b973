/*
 * Chooses between software and OpenGL drawing of movie frames and provides the surfaces for both.
 * PrepareVideoOutput has to run before the application object exists, because Qt creates the
 * global share context during that construction, and ChosenVideoRenderer later builds its answer
 * on that context. In software, a frame is rendered into the memory from buffer(), and
 * pictureReady() makes it the image that paintEvent scales to the widget. With OpenGL,
 * GlFrameTarget owns an offscreen framebuffer whose texture other contexts of the share group can
 * draw, as GlVideoView does with the texture it holds.
 */
#include "media/videoview.h"

#include <QTransform>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#if QT_CONFIG(opengl)
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <unistd.h>
#endif

#include <new>

namespace hv {

#if QT_CONFIG(opengl)
namespace {

enum class Asked { Any, Software, OpenGL };

// Case and surrounding blanks do not matter, so " OpenGL " counts as "opengl"; an unset or unknown
// value leaves the choice to the checks below.
Asked AskedRenderer() {
    const QByteArray asked = qgetenv("HALVANTO_RENDER").trimmed().toLower();
    if (asked == "software") return Asked::Software;
    if (asked == "opengl") return Asked::OpenGL;
    return Asked::Any;
}

// A graphics card the user may render with: without one, OpenGL is Mesa's software rasterizer,
// slower for this than mpv's own software renderer and far larger to load.
bool RenderNodePresent() {
    const QDir dri(QStringLiteral("/dev/dri"));
    // Device nodes are listed only with QDir::System. Both read and write access are required, so
    // a card this user may not open does not count.
    for (const QString& node : dri.entryList({QStringLiteral("renderD*")}, QDir::System))
        if (::access(QFile::encodeName(dri.filePath(node)).constData(), R_OK | W_OK) == 0) return true;
    return false;
}

// The OpenGL the shared context runs on draws in hardware, not in a software rasterizer.
bool HardwareOpenGl(QOpenGLContext* share) {
    // glGetString needs a current context, so a short-lived one is made on an offscreen surface.
    // Failure to create it, or an empty renderer name, counts as no hardware.
    QOpenGLContext context;
    context.setShareContext(share);
    context.setFormat(share->format());
    QOffscreenSurface surface;
    surface.setFormat(share->format());
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) return false;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    context.doneCurrent();
    return !name.isEmpty() && !name.contains("llvmpipe") && !name.contains("softpipe") &&
           !name.contains("swrast") && !name.contains("software");
}

} // namespace
#endif

void PrepareVideoOutput() {
#if QT_CONFIG(opengl)
    const Asked asked = AskedRenderer();
    // An explicit "opengl" skips the search for a render node. Otherwise, without a usable node,
    // no share context is requested and ChosenVideoRenderer falls back to software.
    if (asked == Asked::OpenGL || (asked == Asked::Any && RenderNodePresent()))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
}

VideoRenderer ChosenVideoRenderer() {
#if !QT_CONFIG(opengl)
    return VideoRenderer::Software;
#else
    // Decided once, at the first call, and kept for the rest of the run. That call must come after
    // the application object exists, or the missing share context would fix the answer at
    // software.
    static const VideoRenderer chosen = [] {
        QOpenGLContext* share = QOpenGLContext::globalShareContext();
        if (!share) return VideoRenderer::Software;
        // Windows without a screen compose no OpenGL widgets.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return VideoRenderer::Software;
        if (AskedRenderer() == Asked::OpenGL) return VideoRenderer::OpenGL;
        return HardwareOpenGl(share) ? VideoRenderer::OpenGL : VideoRenderer::Software;
    }();
    return chosen;
#endif
}

namespace {

// What every picture widget is: drawn over entirely by the movie, transparent to the mouse.
void SetUpPictureWidget(QWidget* widget) {
    // Qt no longer clears the background before painting, so each paint has to cover the whole
    // widget. Mouse events pass through to the widget beneath.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setAttribute(Qt::WA_NoSystemBackground);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
}

} // namespace

SoftwareVideoView::SoftwareVideoView(QWidget* parent) : QWidget(parent) { SetUpPictureWidget(this); }

SoftwareVideoView::~SoftwareVideoView() = default;

namespace {
constexpr std::align_val_t BufferAlignment{64};
} // namespace

// Memory from the aligned operator new must be given back through the delete with the same
// alignment.
void SoftwareVideoView::Free::operator()(unsigned char* p) const { ::operator delete(p, BufferAlignment); }

// Returns memory for one frame at four bytes a pixel, reusing it while the size stays the same. On
// failure it returns null, leaves `stride` unset and keeps no size, so the next call tries again.
unsigned char* SoftwareVideoView::buffer(QSize pixels, size_t& stride) {
    if (pixels != bufferSize_ || !buffer_) {
        // The picture wraps the old buffer: it goes first.
        picture_ = QImage();
        buffer_.reset();
        bufferSize_ = QSize();
        // Rows and start on 64 bytes: mpv's scalers run their fast paths on such surfaces.
        stride_ = (size_t(pixels.width()) * 4 + 63) / 64 * 64;
        const size_t bytes = stride_ * size_t(pixels.height());
        void* memory = ::operator new(bytes, BufferAlignment, std::nothrow);
        if (!memory) return nullptr;
        buffer_.reset(static_cast<unsigned char*>(memory));
        bufferSize_ = pixels;
    }
    stride = stride_;
    return buffer_.get();
}

// Call it after a frame has been written into buffer(). A picture that already points at that
// memory shows the new pixels by itself and is kept; a turned copy or an empty picture is
// replaced. A quarter turn swaps the sides, so 640 x 360 becomes 360 x 640.
void SoftwareVideoView::pictureReady(qreal devicePixelRatio, int rotation) {
    if (!buffer_) return;
    const QImage drawn(buffer_.get(), bufferSize_.width(), bufferSize_.height(), qsizetype(stride_),
                       QImage::Format_RGB32);
    if (rotation != 0)
        // Qt turns quarter turns by moving whole pixels (no filtering), into a picture of its own.
        picture_ = drawn.transformed(QTransform().rotate(rotation));
    else if (picture_.isNull() || picture_.constBits() != buffer_.get())
        picture_ = drawn;
    picture_.setDevicePixelRatio(devicePixelRatio);
    update();
}

// The buffer stays allocated; the widget paints black until the next pictureReady().
void SoftwareVideoView::clearPicture() {
    picture_ = QImage();
    update();
}

void SoftwareVideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (picture_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(QRectF(rect()), picture_);
}

#if QT_CONFIG(opengl)
GlVideoView::GlVideoView(QWidget* parent) : QOpenGLWidget(parent) { SetUpPictureWidget(this); }

GlVideoView::~GlVideoView() {
    // The blitter's OpenGL objects can be released only with the context current, and the base
    // class destroys that context after this body.
    makeCurrent();
    blitter_.reset();
    doneCurrent();
}

void GlVideoView::initializeGL() {
    blitter_ = std::make_unique<QOpenGLTextureBlitter>();
    blitter_->create();
}

void GlVideoView::paintGL() {
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // The clear above has already made the widget black, which is what shows while there is no
    // texture.
    if (!texture_ || !blitter_ || !blitter_->isCreated()) return;
    blitter_->bind();
    // The identity fills the viewport; mpv rendered the frame top row first.
    blitter_->blit(texture_, QMatrix4x4(), QOpenGLTextureBlitter::OriginTopLeft);
    blitter_->release();
}

GlFrameTarget::GlFrameTarget() = default;

GlFrameTarget::~GlFrameTarget() {
    // The framebuffer has to go while its context is current, hence before the members are
    // destroyed.
    if (context_ && fbo_ && makeCurrent()) {
        fbo_.reset();
        doneCurrent();
    }
}

// On success the context is left current, ready for framebuffer(); doneCurrent() releases it.
bool GlFrameTarget::create() {
    QOpenGLContext* share = QOpenGLContext::globalShareContext();
    if (!share) return false;
    context_ = std::make_unique<QOpenGLContext>();
    context_->setShareContext(share);
    context_->setFormat(share->format());
    if (!context_->create()) return false;
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(context_->format());
    surface_->create();
    return makeCurrent();
}

bool GlFrameTarget::makeCurrent() { return context_ && surface_ && context_->makeCurrent(surface_.get()); }

void GlFrameTarget::doneCurrent() {
    if (context_) context_->doneCurrent();
}

// Needs the context current. A new size replaces the framebuffer and with it the texture, so
// texture() must be asked again afterwards. A result of 0 means failure, and must not be drawn to
// as if it were a framebuffer of this object.
unsigned GlFrameTarget::framebuffer(QSize pixels) {
    if (!fbo_ || fbo_->size() != pixels) {
        fbo_.reset();
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(pixels);
        if (!fbo_->isValid()) {
            fbo_.reset();
            return 0;
        }
    }
    return fbo_->handle();
}

unsigned GlFrameTarget::texture() const { return fbo_ ? fbo_->texture() : 0; }

// Blocks until the commands issued so far are complete, so another context that then draws the
// texture finds the whole frame. Valid only once create() has made the context.
void GlFrameTarget::finish() { context_->functions()->glFinish(); }
#endif

} // namespace hv
