/*
 * Opens files for reading as plain descriptors and refuses everything but regular files. The type
 * is checked on the descriptor already open, so the file that was checked is the one read
 * afterwards. The caller owns the descriptor returned and must close it.
 */
#include "platform/readfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

int OpenRegularFileDescriptor(const char* localPath, ReadOpenError* error, int* systemError) {
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
    const int fd = ::open(localPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (systemError) *systemError = errno;
        if (error) *error = ReadOpenError::Open;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int why = errno;
        ::close(fd);
        if (systemError) *systemError = why;
        if (error) *error = S_ISREG(st.st_mode) ? ReadOpenError::Open : ReadOpenError::NotRegular;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (error) *error = ReadOpenError::None;
    return fd;
}

// A read interrupted by a signal starts again. Fewer than n bytes may come back; 0 is the end of
// the file.
int64_t ReadDescriptor(int fd, void* buffer, size_t n) {
    ssize_t got;
    do got = ::read(fd, buffer, n);
    while (got < 0 && errno == EINTR);
    return got;
}

int64_t SeekDescriptor(int fd, int64_t offset, int whence) {
    static_assert(sizeof(off_t) == 8, "64-bit file offsets");
    return ::lseek(fd, off_t(offset), whence);
}

void CloseDescriptor(int fd) { ::close(fd); }

// Setting close-on-exec also tests the number: a descriptor that is not open gives an empty
// string, while 5 gives "/proc/self/fd/5".
QString AdoptInheritedDescriptor(int fd) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return {};
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace hv
