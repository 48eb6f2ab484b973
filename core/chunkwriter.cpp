/*
 * Hands one chunk at a time to a second thread through pending_ and busy_, guarded by mutex_.
 * write() waits for busy_ to clear, then sets it; run() writes the chunk and clears it. A short
 * write sets failed_ for good, so later calls of write() and finish() return false.
 */
#include "chunkwriter.h"

#include <QFileDevice>
#include <QIODevice>

#include "platform/filecommit.h"

namespace hv {

// thread_ is declared last, so run() starts when the mutex, condition and flags already exist.
ChunkWriter::ChunkWriter(QIODevice& out) : out_(out), thread_([this] { run(); }) {}

ChunkWriter::~ChunkWriter() {
    {
        std::unique_lock lock(mutex_);
        waitIdle(lock);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

bool ChunkWriter::waitIdle(std::unique_lock<std::mutex>& lock) {
    cv_.wait(lock, [this] { return !busy_; });
    return !failed_;
}

bool ChunkWriter::write(const uint8_t* buf, size_t n) {
    {
        std::unique_lock lock(mutex_);
        if (!waitIdle(lock)) return false;
        pending_ = buf;
        pendingSize_ = n;
        busy_ = true;
    }
    cv_.notify_all();
    return true;
}

bool ChunkWriter::finish() {
    std::unique_lock lock(mutex_);
    return waitIdle(lock);
}

void ChunkWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return busy_ || stop_; });
        if (!busy_) return;
        const uint8_t* buf = pending_;
        size_t n = pendingSize_;
        // busy_ stays true while the mutex is free, so waitIdle() holds callers back until the
        // write ends.
        lock.unlock();
        const qint64 at = out_.pos();
        bool ok = out_.write(reinterpret_cast<const char*>(buf), qint64(n)) == qint64(n);
        // The disk starts on this chunk while the next is made, instead of all at the end.
        if (auto* file = qobject_cast<QFileDevice*>(&out_); ok && file && file->flush())
            StartWritingToDisk(*file, at, qint64(n));
        lock.lock();
        failed_ = failed_ || !ok;
        busy_ = false;
        cv_.notify_all();
    }
}

} // namespace hv
