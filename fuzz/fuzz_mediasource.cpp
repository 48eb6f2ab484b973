// The decrypting media source as the media framework reaches it (the mmio layer), driven by any
// sequence of seeks and reads: every result, position and byte must be what the same calls on
// the plain movie give.
//
// Input: a shape byte, a 16-bit movie length, the plain movie bytes, then the calls. The shape
// chooses a container (thumbnail block of 0-127 bytes in front of the movie) or a self-playing
// movie (stub of 1-128 bytes in front, trailer behind). Each call is an opcode byte and its
// operand: bits 0-1 the call (seek from start, from current, from end; read), bit 2 which of two
// opens, bit 3 an 8-byte operand instead of a 2-byte one (signed for seeks, a count for reads).
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "core/aesctr.h"
#include "core/bytes.h"
#include "media/mmio.h"
#include "player/hvxioproc.h"

namespace {

using namespace hv;

// The container lives in an anonymous memory file, opened by name through /proc as the source
// opens a real movie: each open gets its own file position.
struct MemoryFile {
    int fd = memfd_create("hvfuzz", MFD_CLOEXEC);
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    void write(const std::vector<uint8_t>& bytes) const {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            __builtin_trap();
    }
};

// The plain movie's answer to the same calls.
struct PlainStream {
    const std::vector<uint8_t>& bytes;
    int64_t pos = 0;
    int64_t seek(int64_t o, int origin) {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? pos : int64_t(bytes.size());
        int64_t target;
        if (__builtin_add_overflow(base, o, &target) || target < 0) return -1;
        return pos = target;
    }
};

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    size_t left() const { return size_t(end - p); }
    uint64_t take(size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n && p < end; ++i) v |= uint64_t(*p++) << (8 * i);
        return v;
    }
};

constexpr int64_t MaxRead = 1 << 17;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const MemoryFile file;
    static const bool installed = mmioInstallIOProc(HvxProcCode(), HvxIoProc, MMIO_INSTALLPROC) != nullptr;
    if (!installed || file.fd < 0) __builtin_trap();

    Reader in{data, data + size};
    const uint8_t shape = uint8_t(in.take(1));
    const size_t length = std::min<size_t>(in.take(2), in.left());
    const std::vector<uint8_t> plain(in.p, in.p + length);
    in.p += length;

    const bool selfPlaying = shape & 0x80;
    const size_t front = selfPlaying ? 1 + (shape & 0x7f) : ContainerHeaderSize + (shape & 0x7f);
    HvxMovie movie;
    movie.fileName = file.name;
    movie.selfPlaying = selfPlaying;
    for (size_t i = 0; i < 32; ++i) movie.key[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < 16; ++i) movie.header.MovieNonce[i] = uint8_t(0xf0 + i);
    movie.header.MovieOffset = int64_t(front);
    movie.header.MovieSize = int64_t(length);

    // Front bytes that are not the movie, the encrypted movie, and for a self-playing movie a
    // trailer the stream must never deliver.
    std::vector<uint8_t> bytes(front, 0xa5);
    bytes.insert(bytes.end(), plain.begin(), plain.end());
    CtrState ctr;
    CtrInit(ctr, movie.key, movie.header.MovieNonce);
    CtrXor(ctr, bytes.data() + front, length);
    if (selfPlaying) bytes.insert(bytes.end(), {0xee, 0xee, 0xee, 0xee});
    file.write(bytes);

    MMIOINFO init;
    init.adwInfo[1] = reinterpret_cast<intptr_t>(&movie);
    HMMIO opens[2] = {mmioOpen("halvanto.hvx+", &init), mmioOpen("HALVANTO.HVX+", &init)};
    PlainStream expected[2] = {{plain}, {plain}};
    if (!opens[0] || !opens[1]) __builtin_trap();

    std::vector<uint8_t> got, want;
    while (in.left() > 0) {
        const uint8_t op = uint8_t(in.take(1));
        const int which = (op >> 2) & 1;
        const uint64_t operand = in.take(op & 8 ? 8 : 2);
        HMMIO h = opens[which];
        PlainStream& e = expected[which];
        if ((op & 3) == 3) {
            const int64_t n = std::min<int64_t>(int64_t(operand & 0x7fffffffffffffff), MaxRead);
            got.assign(size_t(n), 0);
            const int64_t r = mmioRead(h, got.data(), n);
            const int64_t avail = std::max<int64_t>(0, int64_t(plain.size()) - e.pos);
            const int64_t w = std::min(n, avail);
            if (r != w) __builtin_trap();
            if (w > 0 && std::memcmp(got.data(), plain.data() + e.pos, size_t(w)) != 0) __builtin_trap();
            e.pos += w;
        } else {
            const int origin = op & 3;
            const int64_t o = op & 8 ? int64_t(operand) : int64_t(int16_t(operand));
            const int64_t before = e.pos;
            const int64_t w = e.seek(o, origin);
            const int64_t r = mmioSeek(h, o, origin);
            // A target the file system cannot reach may be refused; nothing else.
            if (r != w && !(r == -1 && w > int64_t(1) << 60)) __builtin_trap();
            if (r == -1) e.pos = before;
        }
        if (mmioInfo(h)->lDiskOffset != e.pos) __builtin_trap();
    }
    if (mmioClose(opens[0]) != 0 || mmioClose(opens[1]) != 0) __builtin_trap();
    return 0;
}
