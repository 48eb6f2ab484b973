// The desktop trash as freedesktop.org lays it out (Trash 1.0): the home trash for files on the
// volume of $XDG_DATA_HOME, otherwise the volume's own $topdir/.Trash/$uid or
// $topdir/.Trash-$uid. Each trashed file gets info/NAME.trashinfo with its original path
// (URL-escaped) and the time of deletion, written before the file moves to files/NAME.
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

bool MakePrivateFolder(const QByteArray& folder) {
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A trash folder with its files/ and info/ folders, made when missing.
bool PrepareTrash(const QByteArray& trash) {
    return MakePrivateFolder(trash) && MakePrivateFolder(trash + "/files") && MakePrivateFolder(trash + "/info");
}

bool MakeFolders(const QByteArray& path) { return QDir().mkpath(QFile::decodeName(path)); }

struct TrashPlace {
    QByteArray trash;  // the trash folder
    QByteArray topdir; // empty for the home trash, whose entries record absolute paths
};

// Where a file of device `dev` goes.
bool FindTrash(const QByteArray& file, dev_t dev, TrashPlace* place, QString* reason) {
    QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !dataHome.startsWith('/'))
        dataHome = QFile::encodeName(QDir::homePath()) + "/.local/share";
    struct stat st {};
    if (MakeFolders(dataHome) && ::stat(dataHome.constData(), &st) == 0 && st.st_dev == dev) {
        place->trash = dataHome + "/Trash";
        place->topdir.clear();
        if (PrepareTrash(place->trash)) return true;
        *reason = QStringLiteral("the trash folder %1 cannot be used").arg(QFile::decodeName(place->trash));
        return false;
    }
    const QStorageInfo volume(QFileInfo(QFile::decodeName(file)).absolutePath());
    QByteArray topdir = QFile::encodeName(volume.rootPath());
    if (!volume.isValid() || topdir.isEmpty()) {
        *reason = QStringLiteral("its volume has no trash");
        return false;
    }
    if (topdir.endsWith('/') && topdir.size() > 1) topdir.chop(1);
    const QByteArray base = topdir == "/" ? QByteArray() : topdir;
    const QByteArray uid = QByteArray::number(uint(::getuid()));
    // The administrator's shared .Trash counts only as a real folder with the sticky bit.
    struct stat shared {};
    if (::lstat((base + "/.Trash").constData(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX) != 0 && PrepareTrash(base + "/.Trash/" + uid)) {
        place->trash = base + "/.Trash/" + uid;
        place->topdir = topdir;
        return true;
    }
    const QByteArray own = base + "/.Trash-" + uid;
    struct stat ownSt {};
    if (PrepareTrash(own) && ::lstat(own.constData(), &ownSt) == 0 && ownSt.st_uid == ::getuid()) {
        place->trash = own;
        place->topdir = topdir;
        return true;
    }
    *reason = QStringLiteral("its volume (%1) has no trash folder that can be used").arg(volume.rootPath());
    return false;
}

// "name.ext", "name.2.ext", "name.3.ext", ...
QByteArray Candidate(const QByteArray& name, int n) {
    if (n == 1) return name;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0) return name + '.' + QByteArray::number(n);
    return name.left(dot) + '.' + QByteArray::number(n) + name.mid(dot);
}

} // namespace

bool MoveToTrash(const QString& path, QString* reason) {
    const QByteArray file = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0) {
        *reason = SystemError(errno);
        return false;
    }
    TrashPlace place;
    if (!FindTrash(file, st.st_dev, &place, reason)) return false;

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
        const QByteArray infoPath = place.trash + "/info/" + entry + ".trashinfo";
        const QByteArray target = place.trash + "/files/" + entry;
        // The info file, made exclusively, reserves the name.
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *reason = QStringLiteral("the trash cannot record it: ") + SystemError(errno);
            return false;
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == ssize_t(info.size());
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            *reason = QStringLiteral("the trash cannot record it");
            return false;
        }
        const RenameOutcome moved = RenameNoReplace(QFile::decodeName(file), QFile::decodeName(target));
        const int error = errno;
        if (moved == RenameOutcome::Renamed) return true;
        ::unlink(infoPath.constData());
        if (moved == RenameOutcome::TargetExists) continue; // a file left there without its record
        *reason = QStringLiteral("it cannot be moved to the trash: ") + SystemError(error);
        return false;
    }
    *reason = QStringLiteral("the trash has no free name for it");
    return false;
}

} // namespace hv
