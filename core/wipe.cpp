#include "wipe.h"

#include <cstring>
#include <vector>

#include "aesctr.h"
#include "bytes.h"
#include "securemem.h"

namespace hv {

namespace {

// The wipe's bytes: the AES-256-CTR keystream under a key and a first counter block drawn from
// the program's generator for this wipe alone. Nobody can foretell them without the key, no two
// wipes share a keystream, and on the AES instructions they cost a small part of the CPU time
// that writing them out takes (the generator's own bytes cost more than the writes). The key is in
// secure memory and overwritten as soon as the key schedule is made; the schedule (secure memory
// too) and the last chunk are overwritten when the wipe ends.
class WipeStream {
public:
    explicit WipeStream(PrngState& prng) {
        SecureArray<32> key;
        SecureArray<16> firstCounter;
        PrngFill(prng, key.data(), key.size());
        PrngFill(prng, firstCounter.data(), firstCounter.size());
        CtrInit(ctr_, key, firstCounter);
    }
    WipeStream(const WipeStream&) = delete;
    WipeStream& operator=(const WipeStream&) = delete;
    ~WipeStream() {
        CtrForget(ctr_);
        WipeBytes(buffer_, sizeof buffer_);
    }

    // The next n bytes of the keystream (n at most WipeChunkSize), valid until the next call.
    const uint8_t* take(size_t n) {
        std::memset(buffer_, 0, n);
        CtrXor(ctr_, buffer_, n);
        return buffer_;
    }

private:
    CtrState ctr_;
    alignas(64) uint8_t buffer_[WipeChunkSize];
};

} // namespace

bool FileWipe::open(const QString& path) { return handle_.open(path) == WipeHandle::OpenOutcome::Opened; }

WipeResult FileWipe::run(PrngState& prng, const WipeCallbacks& cb) {
    PrngRekey(prng);
    std::vector<WipeHandle::Range> ranges;
    if (!handle_.dataRanges(&ranges)) {
        const QString why = handle_.errorText();
        handle_.close();
        return {WipeResult::Failed, QStringLiteral("the wipe could not find where the file holds data: ") + why};
    }
    int64_t total = 0;
    for (const WipeHandle::Range& range : ranges) total += range.length;
    int64_t done = 0;
    bool stopped = false;
    QString writeError;
    if (total > 0) {
        WipeStream bytes(prng);
        for (size_t k = 0; k < ranges.size() && !stopped && writeError.isEmpty(); ++k) {
            const int64_t end = ranges[k].offset + ranges[k].length;
            for (int64_t at = ranges[k].offset; at < end;) {
                if (cb.cancelRequested && cb.cancelRequested()) {
                    stopped = true;
                    break;
                }
                const size_t n = end - at > int64_t(WipeChunkSize) ? WipeChunkSize : size_t(end - at);
                const int64_t written = handle_.writeAt(at, bytes.take(n), n);
                if (written <= 0) {
                    writeError = written < 0 ? handle_.errorText() : QStringLiteral("nothing could be written");
                    break;
                }
                at += written;
                done += written;
                if (cb.progress) cb.progress(done, int(done * 100 / total));
            }
        }
    }
    // Once, at the end: what was written reaches the disk before the name goes. A cancelled or
    // failed wipe keeps the file, so Cancel does not wait for the disk.
    const bool synced = stopped || !writeError.isEmpty() || handle_.sync();
    if (!writeError.isEmpty()) {
        handle_.close();
        return {WipeResult::Failed, QStringLiteral("the wipe could not write: ") + writeError};
    }
    if (stopped) {
        handle_.close();
        return {WipeResult::Cancelled, {}};
    }
    if (!synced) {
        const QString why = handle_.errorText();
        handle_.close();
        return {WipeResult::Failed,
                QStringLiteral("the random bytes could not be written through to the disk: ") + why};
    }
    const WipeHandle::RemoveOutcome removed = handle_.remove();
    const QString why = handle_.errorText();
    handle_.close();
    if (removed == WipeHandle::RemoveOutcome::Removed) return {WipeResult::Deleted, {}};
    return {WipeResult::Failed, QStringLiteral("the file was wiped but not deleted: ") + why};
}

} // namespace hv
