#include "media/mpvstream.h"

#include "media/mmio.h"

#include "media/mpvapi.h"

#include <atomic>
#include <cstring>

namespace hv {

namespace {

struct MmioStream {
    HMMIO file = nullptr;
    int64_t size = -1; // -1 when the procedure cannot tell
    // Set from another thread when mpv gives up on the stream (closing the file, quitting): the
    // reads and seeks still to come fail at once instead of going on reading a movie nobody
    // wants any more.
    std::atomic<bool> cancelled{false};
};

int64_t readStream(void* cookie, char* buffer, uint64_t count) {
    auto* stream = static_cast<MmioStream*>(cookie);
    if (stream->cancelled.load()) return -1;
    const int64_t got = mmioRead(stream->file, buffer, int64_t(count));
    if (stream->cancelled.load()) return -1;
    return got < 0 ? -1 : got;
}

int64_t seekStream(void* cookie, int64_t offset) {
    auto* stream = static_cast<MmioStream*>(cookie);
    if (stream->cancelled.load()) return int64_t(MPV_ERROR_GENERIC);
    const int64_t position = mmioSeek(stream->file, offset, 0);
    return position < 0 ? int64_t(MPV_ERROR_GENERIC) : position;
}

int64_t streamSize(void* cookie) {
    const auto* stream = static_cast<MmioStream*>(cookie);
    return stream->size < 0 ? int64_t(MPV_ERROR_UNSUPPORTED) : stream->size;
}

void closeStream(void* cookie) {
    auto* stream = static_cast<MmioStream*>(cookie);
    mmioClose(stream->file);
    delete stream;
}

void cancelStream(void* cookie) { static_cast<MmioStream*>(cookie)->cancelled.store(true); }

int openStream(void* context, char* uri, mpv_stream_cb_info* info) {
    // mpv hands over the whole URI; the mmio name is what follows the scheme.
    const char* name = std::strstr(uri, "://");
    name = name ? name + 3 : uri;

    MMIOINFO init;
    init.adwInfo[1] = reinterpret_cast<intptr_t>(context);
    const HMMIO file = mmioOpen(name, &init);
    if (!file) return MPV_ERROR_LOADING_FAILED;

    auto* stream = new MmioStream;
    stream->file = file;
    // Measured once: the demuxers ask for the size often, and a procedure that decrypts may
    // find the end costly. A procedure that cannot seek to its end still plays, unsized.
    const int64_t end = mmioSeek(file, 0, 2);
    if (end >= 0) {
        stream->size = end;
        if (mmioSeek(file, 0, 0) != 0) {
            mmioClose(file);
            delete stream;
            return MPV_ERROR_LOADING_FAILED;
        }
    }

    info->cookie = stream;
    info->read_fn = readStream;
    info->seek_fn = seekStream;
    info->size_fn = streamSize;
    info->close_fn = closeStream;
    info->cancel_fn = cancelStream;
    return 0;
}

} // namespace

int addMmioStreamProtocol(mpv_handle* mpv, const char* protocol, intptr_t context) {
    // The context travels as mpv's user data itself, so nothing has to outlive the player.
    return Mpv().mpv_stream_cb_add_ro(mpv, protocol, reinterpret_cast<void*>(context), openStream);
}

} // namespace hv
