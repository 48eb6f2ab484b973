// The file-system side of the one-pass wipe: one handle on exactly the file that is wiped,
// opened without following a link, and the removal of that file (and no other) afterwards.
// Compiled into the core with the wipe loop; it uses nothing but the C library of the OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <QByteArray>
#include <QString>

namespace hv {

class WipeHandle {
public:
    enum class OpenOutcome { Opened, SymbolicLink, NotRegular, HardLinked, Failed };
    enum class RemoveOutcome { Removed, Replaced, Failed };

    WipeHandle() = default;
    WipeHandle(const WipeHandle&) = delete;
    WipeHandle& operator=(const WipeHandle&) = delete;
    ~WipeHandle();

    // Opens the regular file `path` for reading and writing. The last component is never
    // followed when it is a link, and nothing but a regular file with a single name is opened
    // (a second name would keep the overwritten bytes in use under it). After a refusal or a
    // failure errorText() says why.
    OpenOutcome open(const QString& path);
    int64_t size() const { return size_; }
    // One write at the current position: the bytes written, or -1 (errorText() says why).
    int64_t write(const uint8_t* data, size_t n);
    // Writes the file's data through to the disk.
    bool sync();
    // Removes the name the file was opened by, but only while it still names the opened
    // file: a file put under that name meanwhile is left alone (Replaced).
    RemoveOutcome remove();
    void close();
    QString errorText() const { return error_; }
    int64_t linkCount() const { return links_; }

private:
    void fail(int error);

    int dirFd_ = -1, fd_ = -1;
    QByteArray name_;
    uint64_t dev_ = 0, ino_ = 0;
    int64_t size_ = 0, links_ = 0;
    QString error_;
};

} // namespace hv
