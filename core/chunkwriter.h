// Writes chunks on a second thread while the caller reads and encrypts the next one, so that
// on a multi-core machine the long loops run at about the speed of the write alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

class QIODevice;

namespace hv {

class ChunkWriter {
public:
    explicit ChunkWriter(QIODevice& out);
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Waits for the write queued before, then queues this one. buf must stay unchanged until
    // the next call of write() or finish(). False when any write so far fell short.
    bool write(const uint8_t* buf, size_t n);
    // Waits until every queued write is done; false when any fell short. `out` may be used by
    // the caller again afterwards.
    bool finish();

private:
    void run();
    bool waitIdle(std::unique_lock<std::mutex>& lock);

    QIODevice& out_;
    std::mutex mutex_;
    std::condition_variable cv_;
    const uint8_t* pending_ = nullptr;
    size_t pendingSize_ = 0;
    bool busy_ = false, failed_ = false, stop_ = false;
    std::thread thread_;
};

} // namespace hv
