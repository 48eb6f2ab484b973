// The one-pass wipe: random bytes over all that one file holds (every byte of its data; a sparse
// file's holes hold none and are not written out), written through to the disk once, then
// exactly that file deleted. The bytes are the AES-256-CTR keystream under a key and a first
// counter block drawn for that wipe alone from the program's generator: unpredictable without
// the key, never the same for two wipes, and cheap enough that the disk, not the CPU, sets the
// pace. A plain loop with progress and cancel callbacks, so the program, the tests and the
// benchmarks drive the same code.
#pragma once

#include <cstdint>
#include <functional>
#include <QString>

#include "platform/wipehandle.h"
#include "prng.h"

namespace hv {

// Bytes per write: the bar and Cancel are served after each.
constexpr size_t WipeChunkSize = 8192;

struct WipeCallbacks {
    // After each write: the bytes written so far and (done × 100 / the bytes of data the file
    // holds), truncated.
    std::function<void(int64_t done, int percent)> progress;
    // Read before each write.
    std::function<bool()> cancelRequested;
};

struct WipeResult {
    enum Status { Deleted, Cancelled, Failed } status = Failed;
    // Why the file is still there (Failed), for the user; empty otherwise.
    QString reason;
};

class FileWipe {
public:
    // Opens the file. False, with reason() set, when it cannot be wiped: a symbolic link,
    // anything but a regular file, a file with more than one name, or an open that fails.
    bool open(const QString& path);
    // The same, but only while `path` still names the file `expected` (taken when the user
    // chose it); reason() says so otherwise.
    bool open(const QString& path, const FileId& expected) {
        return handle_.open(path, expected) == WipeHandle::OpenOutcome::Opened;
    }
    int64_t size() const { return handle_.size(); }
    QString reason() const { return handle_.errorText(); }
    // Overwrites the opened file's data once from its first byte to its last, skipping the
    // holes of a sparse file (PrngRekey once, a key and a first counter block from PrngFill,
    // then the keystream in order, one run over all the data), writes it through to the disk
    // and deletes it. Cancel
    // or a failed write leave the file with its name and length, partly overwritten (and do
    // not wait for the disk).
    WipeResult run(PrngState& prng, const WipeCallbacks& cb);

private:
    WipeHandle handle_;
};

} // namespace hv
