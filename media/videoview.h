// The widgets the player's picture is drawn in. Qt owns them and their pixels: the media player
// renders each frame through libmpv's render API, in software into the buffer of a
// SoftwareVideoView, or with OpenGL into a texture a GlVideoView draws. Neither is a native
// window, so the picture is composed with the rest of the window on every platform (X11,
// Wayland, offscreen), and neither takes input: clicks and wheel turns reach the panel under it.
#pragma once

#include <cstddef>
#include <memory>
#include <QImage>
#include <QSize>
#include <QtGui/qtguiglobal.h>
#include <QWidget>
#if QT_CONFIG(opengl)
#include <QOpenGLWidget>
#endif

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLTextureBlitter;

namespace hv {

// How the picture is rendered. Chosen once per run, before the application object is made (see
// PrepareVideoOutput), since sharing OpenGL resources between contexts must be set up then.
enum class VideoRenderer { Software, OpenGL };

// Reads HALVANTO_RENDER ("software" or "opengl") and otherwise looks for a graphics card that
// renders OpenGL (a DRM render node); only then does the run set up OpenGL, whose drivers are
// large to load. Call before the QApplication is made.
void PrepareVideoOutput();

// The renderer the player uses in this run: OpenGL when it was prepared and renders in hardware
// (or was asked for by name), software otherwise. Needs the QApplication.
VideoRenderer ChosenVideoRenderer();

// The software picture: a buffer the renderer fills, painted scaled into the widget (it is
// rendered at the widget's size, so normally painted 1:1).
class SoftwareVideoView : public QWidget {
public:
    explicit SoftwareVideoView(QWidget* parent);
    ~SoftwareVideoView() override;

    // A buffer for a picture of `pixels` device pixels, 64-byte aligned rows of `stride` bytes,
    // kept from one frame to the next while the size stays.
    unsigned char* buffer(QSize pixels, size_t& stride);
    // The buffer holds a new picture: it is shown from the next paint on, turned clockwise by
    // `rotation` degrees (0, 90, 180 or 270: a phone's portrait video, drawn as decoded).
    void pictureReady(qreal devicePixelRatio, int rotation = 0);
    // Shows black until the next picture.
    void clearPicture();
    QImage picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct Free {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, Free> buffer_;
    QSize bufferSize_;
    size_t stride_ = 0;
    QImage picture_; // wraps buffer_ once a picture is in it
};

#if QT_CONFIG(opengl)
// The OpenGL picture: draws a texture the renderer filled in a context that shares this widget's
// resources.
class GlVideoView : public QOpenGLWidget {
public:
    explicit GlVideoView(QWidget* parent);
    ~GlVideoView() override;

    void setTexture(unsigned texture) { texture_ = texture; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    std::unique_ptr<QOpenGLTextureBlitter> blitter_;
    unsigned texture_ = 0;
};

// Where the OpenGL renderer draws: a context of its own, shared with every widget's, current on an
// offscreen surface, and a framebuffer whose texture a GlVideoView shows. It exists before any
// window is shown, so mpv can draw the first picture while the movie opens.
class GlFrameTarget {
public:
    GlFrameTarget();
    ~GlFrameTarget();
    // False when no shared context could be made current.
    bool create();
    bool makeCurrent();
    void doneCurrent();
    // The framebuffer of `pixels` size (made anew when the size changes); 0 on failure. Needs
    // the context current.
    unsigned framebuffer(QSize pixels);
    unsigned texture() const;
    // Waits until the drawing is done, so another context may sample the texture.
    void finish();

private:
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
};
#endif // a Qt without OpenGL (the Windows build) draws in software only

} // namespace hv
