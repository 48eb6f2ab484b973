// A Wayland client buffer integration for the portable runtime, which carries no graphics
// driver: it draws nothing itself and only lets Qt's Wayland client draw window frames.
//
// Qt 6.4 draws the frame of a window (caption, close and maximise buttons, the band that moves
// the window) on a compositor that leaves frames to its clients (Weston, GNOME) only when a
// client buffer integration is loaded and valid, and the one it ships works through EGL. The
// player draws in software and the runtime carries no EGL, so without this integration the
// password dialog and the player came up bare: no caption, no way to move or close them with
// the mouse. Windows stay in shared memory, as before; a window asking for OpenGL gets none.
//
// Qt installs no headers for these classes: the declarations below are those of
// libQt6WaylandClient 6.4, whose copy the runtime carries (the build makes this plugin only for
// that version).
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtPlugin>

class QPlatformOpenGLContext;
class QSurfaceFormat;
class QWindow;

namespace QtWaylandClient {

class QWaylandDisplay;
class QWaylandWindow;

class Q_DECL_IMPORT QWaylandClientBufferIntegration {
public:
    QWaylandClientBufferIntegration();
    virtual ~QWaylandClientBufferIntegration();
    virtual void initialize(QWaylandDisplay* display) = 0;
    virtual bool isValid() const { return true; }
    virtual bool supportsThreadedOpenGL() const { return false; }
    virtual bool supportsWindowDecoration() const { return false; }
    virtual QWaylandWindow* createEglWindow(QWindow* window) = 0;
    virtual QPlatformOpenGLContext* createPlatformOpenGLContext(const QSurfaceFormat& format,
                                                                QPlatformOpenGLContext* share) const = 0;
    enum NativeResource { EglDisplay, EglConfig, EglContext };
    virtual void* nativeResource(NativeResource) { return nullptr; }
    virtual void* nativeResourceForContext(NativeResource, QPlatformOpenGLContext*) { return nullptr; }
};

class Q_DECL_IMPORT QWaylandClientBufferIntegrationPlugin : public QObject {
public:
    static const QMetaObject staticMetaObject;
    const QMetaObject* metaObject() const override;
    void* qt_metacast(const char* name) override;
    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;
    explicit QWaylandClientBufferIntegrationPlugin(QObject* parent = nullptr);
    ~QWaylandClientBufferIntegrationPlugin() override;
    virtual QWaylandClientBufferIntegration* create(const QString& key, const QStringList& parameters) = 0;
};

} // namespace QtWaylandClient

namespace hv {

class SoftwareFrames final : public QtWaylandClient::QWaylandClientBufferIntegration {
public:
    void initialize(QtWaylandClient::QWaylandDisplay*) override {}
    bool supportsWindowDecoration() const override { return true; }
    QtWaylandClient::QWaylandWindow* createEglWindow(QWindow*) override { return nullptr; }
    QPlatformOpenGLContext* createPlatformOpenGLContext(const QSurfaceFormat&, QPlatformOpenGLContext*) const override {
        return nullptr;
    }
};

class SoftwareFramesPlugin final : public QtWaylandClient::QWaylandClientBufferIntegrationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.WaylandClient.QWaylandClientBufferIntegrationFactoryInterface.5.3" FILE
                          "waylandframes.json")
public:
    QtWaylandClient::QWaylandClientBufferIntegration* create(const QString&, const QStringList&) override {
        return new SoftwareFrames;
    }
};

} // namespace hv

#include "waylandframes.moc"
