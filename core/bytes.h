// Little-endian field access and a bounded, position-based view of a file's bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace hv {

inline uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLE64(const uint8_t* p) { return uint64_t(LoadLE32(p)) | uint64_t(LoadLE32(p + 4)) << 32; }
inline uint16_t LoadBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p) { return uint32_t(LoadBE16(p)) << 16 | LoadBE16(p + 2); }
inline uint64_t LoadBE64(const uint8_t* p) { return uint64_t(LoadBE32(p)) << 32 | LoadBE32(p + 4); }

inline void StoreLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
    StoreLE16(p, uint16_t(v));
    StoreLE16(p + 2, uint16_t(v >> 16));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
    StoreLE32(p, uint32_t(v));
    StoreLE32(p + 4, uint32_t(v >> 32));
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void StoreBE64(uint8_t* p, uint64_t v) {
    StoreBE32(p, uint32_t(v >> 32));
    StoreBE32(p + 4, uint32_t(v));
}

// Overwrites memory that held a secret; the compiler may not drop it as a dead store. A plain
// memset (wide stores) followed by a barrier that claims to read the memory: byte-at-a-time
// volatile writes cost hundreds of nanoseconds per round-key copy in the keystream loops.
inline void WipeBytes(void* p, size_t n) {
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Random-access reader over a file or a memory image. Parsers of untrusted files read only
// through this, so that every access is bounded by the size and by a byte budget.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int64_t size() const = 0;
    // Reads up to out.size() bytes at pos; returns the count read (0 past the end or on error).
    virtual size_t readAt(int64_t pos, std::span<uint8_t> out) = 0;

    // True when exactly out.size() bytes were read at pos.
    bool readExact(int64_t pos, std::span<uint8_t> out) {
        if (pos < 0 || pos > size() || int64_t(out.size()) > size() - pos) return false;
        return readAt(pos, out) == out.size();
    }
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
    int64_t size() const override { return int64_t(data_.size()); }
    size_t readAt(int64_t pos, std::span<uint8_t> out) override {
        if (pos < 0 || pos >= size() || out.empty()) return 0;
        size_t n = std::min(out.size(), size_t(size() - pos));
        std::memcpy(out.data(), data_.data() + pos, n);
        return n;
    }

private:
    std::span<const uint8_t> data_;
};

} // namespace hv
