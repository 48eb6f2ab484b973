/*
 * Opens a regular file on Windows as a C runtime descriptor, and reads, seeks and closes it
 * through that runtime's calls. The name is checked by its attributes first, then the opened
 * handle by its type, and only then is the handle wrapped. From there the descriptor owns the
 * handle, so CloseDescriptor releases both.
 */
#include "platform/readfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <QFile>
#include <sys/stat.h>
#include <windows.h>

namespace hv {

int OpenRegularFileDescriptor(const char* localPath, ReadOpenError* error, int* systemError) {
    const std::wstring path = QString::fromUtf8(localPath).toStdWString();
    // The type is asked before the open: opening a named pipe or a device may wait or never end.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A failed lookup is not refused here: CreateFileW is still tried, and its error picks the
    // reported code.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        if (systemError) *systemError = EISDIR;
        if (error) *error = ReadOpenError::NotRegular;
        return -1;
    }
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (systemError)
            *systemError = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND     ? ENOENT
                           : why == ERROR_ACCESS_DENIED || why == ERROR_SHARING_VIOLATION ? EACCES
                                                                                          : EIO;
        if (error) *error = ReadOpenError::Open;
        return -1;
    }
    // The attributes belong to the name, this type to what was really opened, so a pipe that
    // passed the first check is turned away here.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        if (systemError) *systemError = EINVAL;
        if (error) *error = ReadOpenError::NotRegular;
        return -1;
    }
    // Binary: no byte is changed on the way.
    const int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        if (systemError) *systemError = EMFILE;
        if (error) *error = ReadOpenError::Open;
        return -1;
    }
    if (error) *error = ReadOpenError::None;
    return fd;
}

// A count above INT_MAX is cut, so 3 GiB asks for 2147483647 bytes; a short read is not yet the
// end.
int64_t ReadDescriptor(int fd, void* buffer, size_t n) {
    // The C runtime's read takes an unsigned int count.
    return _read(fd, buffer, unsigned(std::min<size_t>(n, INT_MAX)));
}

int64_t SeekDescriptor(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }

void CloseDescriptor(int fd) { _close(fd); }

QString AdoptInheritedDescriptor(int) { return {}; }

} // namespace hv
