#include "wipe.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bytes.h"

namespace hv {

namespace {

// The generator's bytes, in order, drawn on a helper thread a few blocks ahead of the writes:
// drawing them one after another costs about as much time as the disk takes to store them,
// and this way the two overlap. The helper thread works on its own copy of the generator, so
// nothing else of the program is touched from it; the copy goes back when the wipe ends.
class BytesAhead {
public:
    static constexpr size_t BlockSize = 8 * WipeChunkSize;
    static constexpr size_t BlocksAhead = 8;

    explicit BytesAhead(PrngState& prng) : prng_(prng), generator_(prng) {
        thread_ = std::thread([this] { produce(); });
    }
    BytesAhead(const BytesAhead&) = delete;
    BytesAhead& operator=(const BytesAhead&) = delete;
    ~BytesAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
        for (auto& block : ready_) WipeBytes(block.data(), block.size());
        WipeBytes(current_.data(), current_.size());
        WipeBytes(staging_.data(), staging_.size());
        std::memcpy(prng_.S, generator_.S, sizeof prng_.S);
        prng_.i = generator_.i;
        prng_.j = generator_.j;
        prng_.keyed = true;
    }

    // The next n bytes of the sequence (n at most WipeChunkSize), valid until the next call.
    const uint8_t* take(size_t n) {
        if (used_ + n <= current_.size()) {
            used_ += n;
            return current_.data() + used_ - n;
        }
        staging_.resize(n);
        for (size_t filled = 0; filled < n;) {
            if (used_ == current_.size()) nextBlock();
            const size_t part = std::min(n - filled, current_.size() - used_);
            std::memcpy(staging_.data() + filled, current_.data() + used_, part);
            used_ += part;
            filled += part;
        }
        return staging_.data();
    }

private:
    void nextBlock() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty(); });
        WipeBytes(current_.data(), current_.size());
        spare_.push_back(std::move(current_));
        current_ = std::move(ready_.front());
        ready_.pop_front();
        used_ = 0;
        changed_.notify_all();
    }

    void produce() {
        std::vector<uint8_t> block;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || ready_.size() < BlocksAhead; });
                if (stop_) break;
                if (!spare_.empty()) {
                    block = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            block.resize(BlockSize);
            PrngFill(generator_, block.data(), block.size());
            {
                std::lock_guard lock(mutex_);
                ready_.push_back(std::move(block));
            }
            changed_.notify_all();
            block = {};
        }
    }

    PrngState& prng_;
    PrngState generator_; // the helper thread's copy while the wipe runs
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> ready_, spare_;
    bool stop_ = false;
    std::vector<uint8_t> current_, staging_;
    size_t used_ = 0;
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
        BytesAhead bytes(prng);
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
