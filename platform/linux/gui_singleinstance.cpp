#include "platform/singleinstance.h"

#include <cerrno>
#include <cstring>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// A bare name (the tests') lives in the temporary folder.
QByteArray SocketPath(const QString& name) {
    return QFile::encodeName(QDir::isAbsolutePath(name) ? name : QDir(QDir::tempPath()).filePath(name));
}

bool Address(const QByteArray& path, sockaddr_un& address) {
    if (path.isEmpty() || path.size() > MaxSocketPath) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

SingleInstance::~SingleInstance() {
    if (fd_ < 0) return;
    delete notifier_;
    ::close(fd_);
    // The socket file goes with the channel, unless another start has put its own there.
    struct stat st {};
    if (::lstat(boundPath_.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == boundInode_)
        ::unlink(boundPath_.constData());
}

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
    sockaddr_un address;
    if (!Address(SocketPath(name_), address)) return false;
    // Without blocking: a first instance that hangs with its queue full is no answer.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (answered) {
        static const char ask[] = "raise\n";
        [[maybe_unused]] const ssize_t sent = ::send(fd, ask, sizeof ask - 1, MSG_NOSIGNAL);
    }
    ::close(fd);
    return answered;
}

bool SingleInstance::listen(QWidget* window) {
    window_ = window;
    if (fd_ >= 0) return true;
    const QByteArray path = SocketPath(name_);
    sockaddr_un address;
    if (!Address(path, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Only this user may ask: the socket file is made owner-only as it is made.
    const auto bind = [&] {
        const mode_t mask = ::umask(0177);
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::umask(mask);
        return bound == 0;
    };
    struct stat st {};
    if (!bind()) {
        // A channel left behind by a program that crashed: nobody answered on it. Only a
        // socket of this user's is taken away, never another kind of file.
        if (errno != EADDRINUSE || ::lstat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
            st.st_uid != ::geteuid() || ::unlink(path.constData()) != 0 || !bind()) {
            ::close(fd);
            return false;
        }
    }
    if (::listen(fd, 16) != 0 || ::lstat(path.constData(), &st) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    boundPath_ = path;
    boundInode_ = st.st_ino;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // What a later start sends says only "come to the front"; it is not read.
        while (true) {
            const int asked = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (asked < 0) break;
            ::close(asked);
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
