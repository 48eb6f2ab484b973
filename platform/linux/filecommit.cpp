#include "platform/filecommit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

// errno values that say the file system or kernel lacks the operation, not that it failed.
bool NoRenameFlags(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }
bool NoHardLinks(int error) { return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

} // namespace

bool SyncFileToDisk(QFileDevice& file) {
    if (!file.flush()) return false;
    const int fd = file.handle();
    if (fd < 0) return false;
    // fsync, not fdatasync: the permissions (the owner's execute bit of a self-playing movie)
    // must survive too.
    while (::fsync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}

void StartWritingToDisk(QFileDevice& file, int64_t offset, int64_t length) {
    const int fd = file.handle();
    // Best effort: a file system without it writes back later, as it would anyway.
    if (fd >= 0) ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

void SyncFolderToDisk(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

RenameOutcome RenameNoReplace(const QString& from, const QString& to) {
    return RenameNoReplaceAt(AT_FDCWD, QFile::encodeName(from), AT_FDCWD, QFile::encodeName(to));
}

RenameOutcome RenameNoReplaceAt(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to) {
    const char* src = from.constData();
    const char* dst = to.constData();
    if (::renameat2(fromFolder, src, toFolder, dst, RENAME_NOREPLACE) == 0) return RenameOutcome::Renamed;
    if (errno == EEXIST) return RenameOutcome::TargetExists;
    if (!NoRenameFlags(errno)) return RenameOutcome::Failed;

    // The file system cannot rename without replacing (some network and FUSE file systems):
    // a hard link takes the name only while it is free.
    if (::linkat(fromFolder, src, toFolder, dst, 0) == 0) {
        ::unlinkat(fromFolder, src, 0); // if this fails, a second name of the finished file stays
        return RenameOutcome::Renamed;
    }
    if (errno == EEXIST) return RenameOutcome::TargetExists;
    if (!NoHardLinks(errno)) return RenameOutcome::Failed;

    // Nor hard links (FAT): take the name with an empty file created exclusively, then move the
    // finished file onto that placeholder of ours.
    const int fd = ::openat(toFolder, dst, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? RenameOutcome::TargetExists : RenameOutcome::Failed;
    ::close(fd);
    if (::renameat(fromFolder, src, toFolder, dst) == 0) return RenameOutcome::Renamed;
    ::unlinkat(toFolder, dst, 0);
    return RenameOutcome::Failed;
}

bool RenameReplacing(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

namespace {

// The name by which the kernel reaches an open file; linkat follows it to the file itself.
QByteArray ProcFdPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

} // namespace

int OpenUnnamedFile(const QString& folder) {
    if (qEnvironmentVariableIntValue("HALVANTO_NAMED_TEMP_FILES") == 1) return -1;
    // Without /proc the file could never be given its name.
    if (::access("/proc/self/fd", X_OK) != 0) return -1;
    return ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

RenameOutcome LinkUnnamedFile(int fd, const QString& to) {
    // A link never replaces: the name is taken only while it is free.
    if (::linkat(AT_FDCWD, ProcFdPath(fd).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                 AT_SYMLINK_FOLLOW) == 0)
        return RenameOutcome::Renamed;
    return errno == EEXIST ? RenameOutcome::TargetExists : RenameOutcome::Failed;
}

bool LinkUnnamedFileReplacing(int fd, const QString& to) {
    // First a free name of our own beside the target, then one rename onto the target.
    const QFileInfo target(to);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temp = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
                             QString::number(::getpid()) + QLatin1Char('-') + QString::number(::random() % 1000000) +
                             QStringLiteral(".part");
        switch (LinkUnnamedFile(fd, temp)) {
        case RenameOutcome::TargetExists: continue;
        case RenameOutcome::Failed: return false;
        case RenameOutcome::Renamed:
            if (RenameReplacing(temp, to)) return true;
            ::unlink(QFile::encodeName(temp).constData());
            return false;
        }
    }
    return false;
}

bool SetOwnerOnlyPermissions(QFileDevice& file, bool executable) {
    const int fd = file.handle();
    return fd >= 0 && ::fchmod(fd, executable ? 0700 : 0600) == 0;
}

} // namespace hv
