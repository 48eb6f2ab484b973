// A ByteSource over a file on disk, with a limit on the bytes it will read in all.
#pragma once

#include <QFile>
#include <QString>

#include "bytes.h"
#include "platform/readfile.h"

namespace hv {

class FileSource : public ByteSource {
public:
    // budget: the most bytes all reads together may return; -1 for no limit.
    explicit FileSource(const QString& path, int64_t budget = -1);
    // Opens a regular file without ever blocking; a FIFO, a device or a socket is refused.
    bool open();
    // Why open() failed, for the user: "NAME is not a regular file", else "Error opening NAME".
    QString openFailure() const;
    int64_t size() const override { return size_; }
    size_t readAt(int64_t pos, std::span<uint8_t> out) override;
    int64_t bytesRead() const { return read_; }

private:
    QString path_;
    QFile file_;
    ReadOpenError openError_ = ReadOpenError::None;
    int64_t size_ = 0, budget_, read_ = 0;
};

} // namespace hv
