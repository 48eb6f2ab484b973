// Opening a file the user named for reading, in a way that never blocks: a FIFO, a device or a
// socket under the name is refused at once instead of stalling the caller (a FIFO's open waits
// for a writer; /dev/zero never ends). Compiled into the core, like filecommit; it uses nothing
// but the C library of the OS.
#pragma once

#include <cstdint>
#include <QByteArray>
#include <QString>

class QFile;

namespace hv {

enum class ReadOpenError { None, Open, NotRegular };

// The same as a plain descriptor (close it with ::close): -1 when the open fails or the file
// is not regular, with `error` (when given) saying which and `systemError` why.
int OpenRegularFileDescriptor(const char* localPath, ReadOpenError* error = nullptr, int* systemError = nullptr);

// Opens `localPath` read-only into `file` (which must not be open) when it is a regular file;
// a symbolic link is followed. On NotRegular or Open nothing stays open and `systemError`, when
// given, holds the reason for Open. `unbuffered` asks for QIODevice::Unbuffered.
ReadOpenError OpenRegularFile(const QByteArray& localPath, QFile& file, bool unbuffered = false,
                              int* systemError = nullptr);

// The reason as a user reads it, for a file shown as `shownName`: "NAME is not a regular file"
// for NotRegular, the system's text for Open.
QString ReadOpenErrorText(ReadOpenError error, int systemError, const QString& shownName);

// Reading an open descriptor the same way on every system: binary, with 64-bit offsets (movies
// are larger than 2 GB). ReadDescriptor reads up to `n` bytes, going on after an interrupted
// call: the bytes read, 0 at the end, -1 on an error. SeekDescriptor takes SEEK_SET, SEEK_CUR
// or SEEK_END and gives the new offset, or -1.
int64_t ReadDescriptor(int fd, void* buffer, size_t n);
int64_t SeekDescriptor(int fd, int64_t offset, int whence);
void CloseDescriptor(int fd);

// A descriptor another program handed over at start: it is kept from programs this one starts,
// and the path returned opens the same file again. Empty where the system has no such path.
QString AdoptInheritedDescriptor(int fd);

// The whole of a regular file of at most `maxBytes` bytes. `tooLarge` is set when it has more.
enum class ReadAllError { None, Open, NotRegular, TooLarge, Read };
ReadAllError ReadRegularFile(const QByteArray& localPath, int64_t maxBytes, QByteArray* bytes,
                             int* systemError = nullptr);

} // namespace hv
