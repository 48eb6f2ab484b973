/*
 * Computes SHA-256, either in one call with Sha256 or in pieces through a context. Sha256Init must
 * come first, then Sha256Update for each piece in order, then Sha256Final once, which leaves the
 * result in digest. The context carries the running state h, up to 63 bytes still waiting for a
 * full block, and the total length that the padding needs.
 */
#include "sha256.h"

#include <cstring>

#include "bytes.h"

namespace hv {
namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Compress(uint32_t h[8], const uint8_t block[64]) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = LoadBE32(block + 4 * t);
    for (int t = 16; t < 64; ++t) {
        uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        // Each new word draws on four earlier ones: w[16] on w[0], w[1], w[9] and w[14]. Overflow
        // wraps modulo 2^32, as the algorithm requires.
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; ++t) {
        uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + w[t];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable takes its neighbour's old value before that one is
        // overwritten, and e needs d before d changes.
        hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    WipeBytes(w, sizeof w); // the message words: a key string, when a key is derived
}

} // namespace

void Sha256Init(TSha256Context& c) {
    static constexpr uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(c.h, H0, sizeof H0);
    c.bufferCount = 0;
    c.totalLength = 0;
    std::memset(c.digest, 0, sizeof c.digest);
}

// The pieces may be cut anywhere. 100 bytes into an empty buffer compress one block and leave 36
// waiting. A full block is compressed at once, so bufferCount is below 64 on return and
// Sha256Final has room for its 0x80.
void Sha256Update(TSha256Context& c, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    c.totalLength += int64_t(len);
    while (len) {
        size_t n = std::min(len, size_t(64 - c.bufferCount));
        std::memcpy(c.block + c.bufferCount, p, n);
        c.bufferCount += int32_t(n);
        p += n;
        len -= n;
        if (c.bufferCount == 64) {
            Compress(c.h, c.block);
            c.bufferCount = 0;
        }
    }
}

void Sha256Final(TSha256Context& c) {
    c.block[c.bufferCount] = 0x80;
    std::memset(c.block + c.bufferCount + 1, 0, size_t(63 - c.bufferCount));
    // The length takes bytes 56 to 63. With 55 bytes waiting the 0x80 still fits before it; with
    // 56 the padding runs into a second block.
    if (c.bufferCount >= 56) {
        Compress(c.h, c.block);
        std::memset(c.block, 0, 64);
    }
    // The length is counted in bits: a 3-byte message stores 24.
    StoreBE64(c.block + 56, uint64_t(c.totalLength) * 8);
    Compress(c.h, c.block);
    for (int i = 0; i < 8; ++i) StoreBE32(c.digest + 4 * i, c.h[i]);
    // h and totalLength keep their old values, so the context needs Sha256Init before another
    // message.
    c.bufferCount = 0;
    WipeBytes(c.block, sizeof c.block);
}

Sha256Digest Sha256(std::span<const uint8_t> data) {
    TSha256Context c;
    Sha256Init(c);
    Sha256Update(c, data.data(), data.size());
    Sha256Final(c);
    Sha256Digest d;
    std::memcpy(d.data(), c.digest, 32);
    return d;
}

} // namespace hv
