// What reading a user's file is on every system, on the descriptor calls of linux/ and windows/.
#include "platform/readfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <QFile>

namespace hv {

ReadOpenError OpenRegularFile(const QByteArray& localPath, QFile& file, bool unbuffered, int* systemError) {
    ReadOpenError error = ReadOpenError::None;
    const int fd = OpenRegularFileDescriptor(localPath.constData(), &error, systemError);
    if (fd < 0) return error;
    QIODevice::OpenMode mode = QIODevice::ReadOnly;
    if (unbuffered) mode |= QIODevice::Unbuffered;
    // AutoCloseHandle gives the descriptor to `file`, which closes it from then on; only when this
    // open fails must it be closed by hand.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        CloseDescriptor(fd);
        if (systemError) *systemError = EIO;
        return ReadOpenError::Open;
    }
    return ReadOpenError::None;
}

QString ReadOpenErrorText(ReadOpenError error, int systemError, const QString& shownName) {
    if (error == ReadOpenError::NotRegular) return QStringLiteral("%1 is not a regular file").arg(shownName);
    return QString::fromLocal8Bit(std::strerror(systemError));
}

ReadAllError ReadRegularFile(const QByteArray& localPath, int64_t maxBytes, QByteArray* bytes, int* systemError) {
    QFile file;
    switch (OpenRegularFile(localPath, file, true, systemError)) {
    case ReadOpenError::None: break;
    case ReadOpenError::Open: return ReadAllError::Open;
    case ReadOpenError::NotRegular: return ReadAllError::NotRegular;
    }
    // The size may change while it is read: never more than the limit and one byte is read.
    if (file.size() > maxBytes) return ReadAllError::TooLarge;
    // Cleared only now: after a failed open or an oversized file the caller's bytes are as they
    // were, while a later failure leaves the part read so far in them.
    bytes->clear();
    QByteArray chunk;
    while (true) {
        // Asks for up to one byte past the limit, which tells a full file from one that grew. With
        // maxBytes 10, a 10-byte file gives 10 bytes, then `want` is 1, the read gives 0 and the
        // loop ends; with an 11th byte the size reaches 11, `want` falls to 0 and the result is
        // TooLarge.
        const qint64 want = std::min<qint64>(1 << 20, maxBytes + 1 - bytes->size());
        if (want <= 0) return ReadAllError::TooLarge;
        chunk.resize(want);
        const qint64 got = file.read(chunk.data(), want);
        if (got < 0) {
            if (systemError) *systemError = EIO;
            return ReadAllError::Read;
        }
        if (got == 0) break;
        bytes->append(chunk.constData(), got);
    }
    if (bytes->size() > maxBytes) return ReadAllError::TooLarge;
    return ReadAllError::None;
}

} // namespace hv
