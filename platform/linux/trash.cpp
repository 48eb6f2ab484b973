// The desktop trash as freedesktop.org lays it out (Trash 1.0): the home trash for files on the
// volume of $XDG_DATA_HOME, otherwise the volume's own $topdir/.Trash/$uid or
// $topdir/.Trash-$uid. Each trashed file gets info/NAME.trashinfo with its original path
// (URL-escaped) and the time of deletion, written before the file moves to files/NAME. Every
// trash folder used is the user's own, writable by no one else, and reached without following
// a link; when none is, the file stays where it is.
#include "platform/trash.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/filecommit.h"

namespace hv {

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Every byte but the unreserved characters of RFC 3986 and "/" as %XX: the key's value is
// URL-escaped (section "Contents of a trash directory").
QByteArray EscapePath(const QByteArray& path) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// An open folder, closed when it goes.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : fd_(fd) {}
    Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Folder& operator=(Folder&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The folder `name` in the open folder `parent`, made (for its owner alone) when missing, and
// open only when it is a real folder, not a link to one, that belongs to `uid` and that no one
// else can write: a folder another user made or can change would hand the user's files to
// that user. It is opened before it is checked, and the check is of what was opened, so a
// folder swapped for something else meanwhile is never the one used. `shown` names it for *why.
Folder OpenOwnFolder(int parent, const QByteArray& name, uid_t uid, const QString& shown, QString* why) {
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("the folder %1 cannot be made: %2").arg(shown, SystemError(errno));
        return {};
    }
    Folder folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!folder.isOpen()) {
        const int error = errno;
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            *why = QStringLiteral("%1 is a symbolic link, not a folder").arg(shown);
        else if (error == ENOTDIR)
            *why = QStringLiteral("%1 is not a folder").arg(shown);
        else
            *why = QStringLiteral("the folder %1 cannot be opened: %2").arg(shown, SystemError(error));
        return {};
    }
    if (::fstat(folder.fd(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(shown);
        return {};
    }
    if (st.st_uid != uid) {
        *why = QStringLiteral("the folder %1 belongs to another user").arg(shown);
        return {};
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = QStringLiteral("the folder %1 can be written by other users").arg(shown);
        return {};
    }
    return folder;
}

struct TrashPlace {
    Folder files, info;
    QByteArray topdir; // empty for the home trash, whose entries record absolute paths
};

// The trash folder `name` in `parent` with its files/ and info/: each checked before anything
// is made in it.
bool OpenTrash(int parent, const QByteArray& name, uid_t uid, const QString& shown, TrashPlace* place,
               QString* why) {
    const Folder trash = OpenOwnFolder(parent, name, uid, shown, why);
    if (!trash.isOpen()) return false;
    const auto open = [&](const char* sub) {
        return OpenOwnFolder(trash.fd(), sub, uid, shown + '/' + QLatin1String(sub), why);
    };
    // Both are checked before either is made: a trash refused stays as it was.
    for (const char* sub : {"files", "info"}) {
        struct stat st {};
        if (::fstatat(trash.fd(), sub, &st, AT_SYMLINK_NOFOLLOW) == 0 && !open(sub).isOpen()) return false;
    }
    place->files = open("files");
    if (!place->files.isOpen()) return false;
    place->info = open("info");
    return place->info.isOpen();
}

// The trash of the volume whose top folder is `topdir`: the administrator's shared .Trash holds
// a folder for each user; without it, or when the user's folder there cannot be used, the
// user's own .Trash-UID.
bool FindVolumeTrash(QByteArray topdir, uid_t uid, TrashPlace* place, QString* reason) {
    if (topdir.endsWith('/') && topdir.size() > 1) topdir.chop(1);
    const QString shownTop = QFile::decodeName(topdir);
    const QString base = topdir == "/" ? QString() : shownTop;
    const Folder top(::open(topdir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.isOpen()) {
        *reason = QStringLiteral("its volume's folder %1 cannot be opened: %2").arg(shownTop, SystemError(errno));
        return false;
    }
    place->topdir = topdir;
    const QByteArray id = QByteArray::number(uint(uid));
    QString sharedWhy, ownWhy;
    // The shared .Trash counts only as the administrator's real folder with the sticky bit, in
    // which no user can move or remove another's folder: the owner of a sticky folder still can,
    // so one that another user made could rename the user's trash away. Nothing is made in it
    // otherwise.
    const Folder shared(::openat(top.fd(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (shared.isOpen() && ::fstat(shared.fd(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
        st.st_uid == 0 &&
        OpenTrash(shared.fd(), id, uid, base + QStringLiteral("/.Trash/") + QString::fromLatin1(id), place, &sharedWhy))
        return true;
    if (OpenTrash(top.fd(), ".Trash-" + id, uid, base + QStringLiteral("/.Trash-") + QString::fromLatin1(id), place,
                  &ownWhy))
        return true;
    *reason = QStringLiteral("its volume (%1) has no trash folder that can be used: %2")
                  .arg(shownTop, sharedWhy.isEmpty() ? ownWhy : sharedWhy + QStringLiteral("; ") + ownWhy);
    return false;
}

// Where a file of device `dev` goes: the home trash on its own volume, else the volume's trash.
bool FindTrash(const QByteArray& file, dev_t dev, TrashPlace* place, QString* reason) {
    QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !dataHome.startsWith('/'))
        dataHome = QFile::encodeName(QDir::homePath()) + "/.local/share";
    const Folder data(QDir().mkpath(QFile::decodeName(dataHome))
                          ? ::open(dataHome.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : -1);
    struct stat st {};
    if (data.isOpen() && ::fstat(data.fd(), &st) == 0 && st.st_dev == dev) {
        place->topdir.clear();
        const QString shown = QFile::decodeName(dataHome) + QStringLiteral("/Trash");
        QString why;
        if (OpenTrash(data.fd(), "Trash", ::getuid(), shown, place, &why)) return true;
        *reason = QStringLiteral("the trash cannot be used: ") + why;
        return false;
    }
    const QStorageInfo volume(QFileInfo(QFile::decodeName(file)).absolutePath());
    const QByteArray topdir = QFile::encodeName(volume.rootPath());
    if (!volume.isValid() || topdir.isEmpty()) {
        *reason = QStringLiteral("its volume has no trash");
        return false;
    }
    return FindVolumeTrash(topdir, ::getuid(), place, reason);
}

// "name.ext", "name.2.ext", "name.3.ext", ...
QByteArray Candidate(const QByteArray& name, int n) {
    if (n == 1) return name;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0) return name + '.' + QByteArray::number(n);
    return name.left(dot) + '.' + QByteArray::number(n) + name.mid(dot);
}

// Moves the file into the trash of the volume whose top folder is *topdir, for the user `uid`;
// with no topdir, into the trash MoveToTrash chooses.
bool MoveTo(const QString& path, const QByteArray* topdir, uid_t uid, QString* reason) {
    const QByteArray file = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0) {
        *reason = SystemError(errno);
        return false;
    }
    TrashPlace place;
    if (topdir ? !FindVolumeTrash(*topdir, uid, &place, reason) : !FindTrash(file, st.st_dev, &place, reason))
        return false;

    QByteArray recorded = file;
    if (!place.topdir.isEmpty() && place.topdir != "/" && file.startsWith(place.topdir + '/'))
        recorded = file.mid(place.topdir.size() + 1);
    else if (place.topdir == "/")
        recorded = file.mid(1);
    const QByteArray info = "[Trash Info]\nPath=" + EscapePath(recorded) +
                            "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() +
                            "\n";

    const QByteArray name = file.mid(file.lastIndexOf('/') + 1);
    for (int n = 1; n < 10000; ++n) {
        const QByteArray entry = Candidate(name, n);
        const QByteArray infoName = entry + ".trashinfo";
        // The info file, made exclusively, reserves the name.
        const int fd = ::openat(place.info.fd(), infoName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *reason = QStringLiteral("the trash cannot record it: ") + SystemError(errno);
            return false;
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == ssize_t(info.size());
        ::close(fd);
        if (!written) {
            ::unlinkat(place.info.fd(), infoName.constData(), 0);
            *reason = QStringLiteral("the trash cannot record it");
            return false;
        }
        const RenameOutcome moved = RenameNoReplaceAt(AT_FDCWD, file, place.files.fd(), entry);
        const int error = errno;
        if (moved == RenameOutcome::Renamed) return true;
        ::unlinkat(place.info.fd(), infoName.constData(), 0);
        if (moved == RenameOutcome::TargetExists) continue; // a file left there without its record
        *reason = QStringLiteral("it cannot be moved to the trash: ") + SystemError(error);
        return false;
    }
    *reason = QStringLiteral("the trash has no free name for it");
    return false;
}

} // namespace

bool MoveToTrash(const QString& path, QString* reason) { return MoveTo(path, nullptr, ::getuid(), reason); }

bool MoveToVolumeTrash(const QString& path, const QString& topdir, unsigned uid, QString* reason) {
    const QByteArray top = QFile::encodeName(topdir);
    return MoveTo(path, &top, uid_t(uid), reason);
}

} // namespace hv
