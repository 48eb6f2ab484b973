/*
 * Holds one file open while it is overwritten in place and then removed. A successful open() must
 * come first: it pins the folder and the file and records device, inode and size. The data ranges,
 * writes and sync then work on that descriptor, and remove() uses the recorded identity to unlink
 * the name only if it still leads to the same file. Failures leave their text in the shared error
 * string, which close() does not clear.
 */
#include "platform/wipehandle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

FileId IdOf(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

} // namespace

// lstat gives a link its own identity, not its target's, which matches the look open() takes
// before it compares.
std::optional<FileId> FileIdOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return IdOf(st);
}

WipeHandle::~WipeHandle() { close(); }

void WipeHandle::fail(int error) { error_ = QString::fromLocal8Bit(std::strerror(error)); }

// Setting both to -1 lets close() run again, as open() and the destructor do, without closing a
// number since reused.
void WipeHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    if (dirFd_ >= 0) ::close(dirFd_);
    fd_ = dirFd_ = -1;
}

WipeHandle::OpenOutcome WipeHandle::open(const QString& path, const std::optional<FileId>& expected) {
    close();
    error_.clear();
    const QByteArray local = QFile::encodeName(path);
    const qsizetype slash = local.lastIndexOf('/');
    // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : local.left(slash);
    name_ = local.mid(slash + 1);
    if (name_.isEmpty() || name_ == "." || name_ == "..") {
        error_ = QStringLiteral("not a file name");
        return OpenOutcome::NotRegular;
    }
    // The folder is held, so that the removal later names the entry in this very folder.
    dirFd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        fail(errno);
        return OpenOutcome::Failed;
    }
    // Look before opening: opening a device or a FIFO may itself have effects.
    struct stat before {};
    if (::fstatat(dirFd_, name_.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        // The error is turned into text before close(), which could change errno.
        fail(errno);
        close();
        return OpenOutcome::Failed;
    }
    // Checked before the type: what the user chose is what counts, and a link put under the
    // name is not the file chosen either.
    if (expected && IdOf(before) != *expected) {
        error_ = QStringLiteral("another file was put under its name after it was chosen; nothing was wiped");
        close();
        return OpenOutcome::Replaced;
    }
    if (S_ISLNK(before.st_mode)) {
        error_ = QStringLiteral("it is a symbolic link, which the wipe does not follow");
        close();
        return OpenOutcome::SymbolicLink;
    }
    if (!S_ISREG(before.st_mode)) {
        error_ = QStringLiteral("it is not a regular file");
        close();
        return OpenOutcome::NotRegular;
    }
    // O_NONBLOCK: should something else be put under the name meanwhile, a FIFO does not
    // block the open; the check below then refuses it.
    fd_ = ::openat(dirFd_, name_.constData(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int e = errno;
        close();
        if (e == ELOOP) {
            error_ = QStringLiteral("it is a symbolic link, which the wipe does not follow");
            return OpenOutcome::SymbolicLink;
        }
        fail(e);
        return OpenOutcome::Failed;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail(errno);
        close();
        return OpenOutcome::Failed;
    }
    // The name was looked up twice, so the file opened must have the device and inode seen the
    // first time.
    if (!S_ISREG(st.st_mode) || !SameFile(st, before)) {
        error_ = QStringLiteral("it is not a regular file");
        close();
        return OpenOutcome::NotRegular;
    }
    links_ = int64_t(st.st_nlink);
    if (st.st_nlink > 1) {
        error_ = QStringLiteral("the file has %1 names (hard links); overwriting it would destroy the content "
                                "under the other names too")
                     .arg(links_);
        close();
        return OpenOutcome::HardLinked;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    dev_ = uint64_t(st.st_dev);
    ino_ = uint64_t(st.st_ino);
    size_ = int64_t(st.st_size);
    return OpenOutcome::Opened;
}

// Lists the parts that hold data, in rising order and without overlap, up to the size seen by
// open(). With 10000 bytes and a hole from 4096 to 8192, the first pass gives {0, 4096} and the
// second {8192, 1808}, as the end of the file counts as a hole. An empty file gives no ranges and
// still succeeds.
bool WipeHandle::dataRanges(std::vector<Range>* ranges) {
    ranges->clear();
    for (int64_t at = 0; at < size_;) {
        const off_t data = ::lseek(fd_, off_t(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break; // nothing but a hole up to the end
            if (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOTSUP) {
                // assign() also discards ranges already found, so nothing is listed twice.
                ranges->assign(1, {0, size_}); // no map of the file: all of it
                break;
            }
            fail(errno);
            return false;
        }
        if (int64_t(data) >= size_) break;
        const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
        if (hole < 0) {
            fail(errno);
            return false;
        }
        const int64_t end = std::min(int64_t(hole), size_);
        ranges->push_back({int64_t(data), end - int64_t(data)});
        at = end;
    }
    return true;
}

// May write fewer than n bytes; the caller has to go on from offset plus the result.
int64_t WipeHandle::writeAt(int64_t offset, const uint8_t* data, size_t n) {
    for (;;) {
        const ssize_t got = ::pwrite(fd_, data, n, off_t(offset));
        if (got >= 0) return int64_t(got);
        if (errno != EINTR) {
            fail(errno);
            return -1;
        }
    }
}

bool WipeHandle::sync() {
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) {
            fail(errno);
            return false;
        }
    }
    return true;
}

// Needs the folder descriptor, so it must run before close(). Comparing device and inode keeps a
// file that took over the name from being deleted.
WipeHandle::RemoveOutcome WipeHandle::remove() {
    struct stat now {};
    if (::fstatat(dirFd_, name_.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(errno);
        return RemoveOutcome::Failed;
    }
    if (uint64_t(now.st_dev) != dev_ || uint64_t(now.st_ino) != ino_) {
        error_ = QStringLiteral("another file was put under its name while it was wiped; that file is left alone");
        return RemoveOutcome::Replaced;
    }
    if (::unlinkat(dirFd_, name_.constData(), 0) != 0) {
        fail(errno);
        return RemoveOutcome::Failed;
    }
    return RemoveOutcome::Removed;
}

} // namespace hv
