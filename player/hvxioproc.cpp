#include "player/hvxioproc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/aesctr.h"
#include "core/bytes.h"
#include "platform/readfile.h"

namespace hv {

namespace {

// What one open owns besides its file handle.
struct HvxOpen {
    CtrState ctr;
};

HvxMovie* MovieOf(MMIOINFO* info) { return reinterpret_cast<HvxMovie*>(info->adwInfo[1]); }
HvxOpen* OpenOf(MMIOINFO* info) { return reinterpret_cast<HvxOpen*>(info->adwInfo[2]); }

bool IsOpenName(const char* name) {
    if (!name) return false;
    std::string lower(name);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower == HvxOpenName;
}

int64_t Open(MMIOINFO* info, const char* name) {
    HvxMovie* movie = MovieOf(info);
    if (!movie || !IsOpenName(name)) return -1;
    // The container may have been put back as a FIFO since its headers were read: never wait.
    const int fd = OpenRegularFileDescriptor(movie->fileName.c_str());
    if (fd < 0) return -1;
    if (SeekDescriptor(fd, int64_t(movie->header.MovieOffset), SEEK_SET) < 0) {
        CloseDescriptor(fd);
        return -1;
    }
    auto* open = new HvxOpen;
    CtrInit(open->ctr, movie->key, movie->header.MovieNonce);
    movie->opened(fd, &open->ctr);
    info->adwInfo[0] = fd;
    info->adwInfo[2] = reinterpret_cast<intptr_t>(open);
    info->lDiskOffset = 0;
    return 0;
}

int64_t Read(MMIOINFO* info, uint8_t* buffer, int64_t count) {
    const HvxMovie* movie = MovieOf(info);
    const int fd = int(info->adwInfo[0]);
    const int64_t offset = movie->header.MovieOffset;
    const int64_t f = SeekDescriptor(fd, 0, SEEK_CUR);
    if (f < 0 || count < 0) return -1;
    // Nothing past the movie block: a self-playing movie's trailer is not part of the stream.
    const int64_t end = offset + movie->header.MovieSize;
    const int64_t want = std::clamp<int64_t>(end - f, 0, count);
    int64_t got = 0;
    if (want > 0) {
        got = ReadDescriptor(fd, buffer, size_t(want));
        if (got < 0) return -1;
    }
    CtrState& ctr = OpenOf(info)->ctr;
    CtrSeek(ctr, f - offset);
    CtrXor(ctr, buffer, size_t(got));
    info->lDiskOffset = f + got - offset;
    return got;
}

int64_t Seek(MMIOINFO* info, int64_t o, intptr_t origin) {
    const HvxMovie* movie = MovieOf(info);
    const int fd = int(info->adwInfo[0]);
    const int64_t offset = movie->header.MovieOffset;
    const int64_t current = SeekDescriptor(fd, 0, SEEK_CUR);
    int64_t base = 0;
    switch (origin) {
    case 0: base = offset; break;
    case 1: base = current; break;
    case 2: base = offset + movie->header.MovieSize; break; // the end of the movie block
    default: break;
    }
    // The offset comes from the demuxer reading the movie: a target past the largest file
    // position is refused, never wrapped around.
    int64_t target = -1;
    if (__builtin_add_overflow(base, o, &target)) target = -1;
    int64_t result = -1;
    // The stream starts at the movie block: the headers in front of it are not reachable.
    if (origin >= 0 && origin <= 2 && current >= 0 && target >= offset) {
        const int64_t pos = SeekDescriptor(fd, target, SEEK_SET);
        if (pos >= 0) result = pos - offset;
    }
    info->lDiskOffset = SeekDescriptor(fd, 0, SEEK_CUR) - offset;
    return result;
}

int64_t Close(MMIOINFO* info) {
    const int fd = int(info->adwInfo[0]);
    HvxOpen* open = OpenOf(info);
    if (HvxMovie* movie = MovieOf(info); movie && movie->closing(fd, &open->ctr)) CloseDescriptor(fd);
    delete open; // its keystream overwrites its key schedule as it goes
    info->adwInfo[0] = 0;
    info->adwInfo[2] = 0;
    return 0;
}

} // namespace

FOURCC HvxProcCode() { return mmioStringToFOURCC("HVX", 0); }

int HvxMovie::firstHandle() const {
    std::lock_guard guard(lock_);
    return firstHandle_;
}

void HvxMovie::resetFirstHandle() {
    std::lock_guard guard(lock_);
    firstHandle_ = -1;
}

void HvxMovie::closeFirstHandle() {
    std::lock_guard guard(lock_);
    if (firstHandle_ != -1 && open_.erase(firstHandle_)) CloseDescriptor(firstHandle_);
    firstHandle_ = -1;
}

void HvxMovie::forgetKey() {
    std::lock_guard guard(lock_);
    WipeBytes(key.data(), key.size());
    for (CtrState* keystream : keystreams_) CtrForget(*keystream);
}

void HvxMovie::opened(int fd, CtrState* keystream) {
    std::lock_guard guard(lock_);
    if (firstHandle_ == -1) firstHandle_ = fd;
    open_.insert(fd);
    keystreams_.insert(keystream);
}

bool HvxMovie::closing(int fd, CtrState* keystream) {
    std::lock_guard guard(lock_);
    if (fd == firstHandle_) firstHandle_ = -1;
    keystreams_.erase(keystream);
    return open_.erase(fd) > 0;
}

int64_t HvxIoProc(MMIOINFO* info, unsigned message, intptr_t param1, intptr_t param2) {
    if (!info) return -1;
    switch (message) {
    case MMIOM_OPEN: return Open(info, reinterpret_cast<const char*>(param1));
    case MMIOM_READ:
        if (!info->adwInfo[2]) return -1;
        return Read(info, reinterpret_cast<uint8_t*>(param1), int64_t(param2));
    case MMIOM_SEEK:
        if (!info->adwInfo[2]) return -1;
        return Seek(info, int64_t(param1), param2);
    case MMIOM_CLOSE:
        if (!info->adwInfo[2]) return 0;
        return Close(info);
    default: return -1; // the stream is read-only
    }
}

} // namespace hv
