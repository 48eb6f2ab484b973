#include "platform/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

// The longest socket path the kernel takes (sun_path holds 108 bytes with the final zero).
constexpr qsizetype MaxSocketPath = 107;

// A channel given by full path is trusted only when this user made it; anyone may create a
// name in /tmp, and answering a stranger's channel would end this start for nothing.
bool OwnedByAnotherUser(const QString& name) {
    if (!QDir::isAbsolutePath(name)) return false;
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0 && st.st_uid != ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

QString SingleInstance::DefaultName() {
    // A bare name would land in TMPDIR, which differs between the shells of one user. The
    // runtime folder belongs to the user's session and is the same for every start in it.
    const QString env = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!env.isEmpty()) {
        // Qt hands back its own folder under TMPDIR when the given one is unsafe to use.
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty() && QFileInfo(runtime) == QFileInfo(env)) {
            const QString path = QDir(runtime).filePath(QStringLiteral("Halvanto"));
            if (QFile::encodeName(path).size() <= MaxSocketPath) return path;
        }
    }
    return QStringLiteral("/tmp/Halvanto-%1").arg(::geteuid());
}

bool SingleInstance::anotherIsRunning() {
    if (OwnedByAnotherUser(name_)) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(500)) return false;
    socket.write("raise\n");
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen(QWidget* window) {
    window_ = window;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption); // only this user may ask
    if (!server_->listen(name_)) {
        // A channel left behind by a program that crashed: nobody answered on it.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            bringToFront();
        }
    });
    return true;
}

void SingleInstance::bringToFront() {
    if (!window_) return;
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace hv
