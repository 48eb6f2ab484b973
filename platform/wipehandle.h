// The file-system side of the one-pass wipe: one handle on exactly the file that is wiped,
// opened without following a link, and the removal of that file (and no other) afterwards.
// Compiled into the core with the wipe loop; it uses nothing but the C library of the OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QString>
#include <vector>

namespace hv {

// Which file a name stood for when it was looked at: its device and inode number.
struct FileId {
    uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
};

// The file `path` names now (the link itself when it is a symbolic link); nullopt when the
// name is free or cannot be looked at.
std::optional<FileId> FileIdOf(const QString& path);

class WipeHandle {
public:
    enum class OpenOutcome { Opened, SymbolicLink, NotRegular, HardLinked, Replaced, Failed };
    enum class RemoveOutcome { Removed, Replaced, Failed };

    WipeHandle() = default;
    WipeHandle(const WipeHandle&) = delete;
    WipeHandle& operator=(const WipeHandle&) = delete;
    ~WipeHandle();

    // Opens the regular file `path` for reading and writing. The last component is never
    // followed when it is a link, and nothing but a regular file with a single name is opened
    // (a second name would keep the overwritten bytes in use under it). With `expected`, the
    // name must still stand for that file (the one the user chose), else Replaced and nothing
    // is opened. After a refusal or a failure errorText() says why.
    OpenOutcome open(const QString& path, const std::optional<FileId>& expected = std::nullopt);
    int64_t size() const { return size_; }

    // A part of the file that holds data.
    struct Range {
        int64_t offset = 0, length = 0;
    };
    // The parts of the opened file that hold data, in order, from the file system's own map of
    // the file (SEEK_DATA, SEEK_HOLE): a sparse file's holes are left out, as they hold nothing
    // but zeros and take no room on the disk. The whole file where the file system keeps no
    // such map. False, with errorText() set, when the map cannot be read.
    bool dataRanges(std::vector<Range>* ranges);
    // One write at `offset`: the bytes written, or -1 (errorText() says why).
    int64_t writeAt(int64_t offset, const uint8_t* data, size_t n);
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
