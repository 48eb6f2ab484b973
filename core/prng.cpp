/*
 * Produces random bytes in two stages: a 32-byte pool gathers clock, timer and OS input, and an
 * RC4 generator keyed from the pool's hash gives the output. Seeding clears the keyed flag, so the
 * first byte drawn afterwards rekeys by itself. Stirring changes the pool alone and affects output
 * only from the next rekey. All state sits in the caller's PrngState, which is used without
 * locking.
 */
#include "prng.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <utility>

#include "bytes.h"
#include "sha256.h"

namespace hv {
namespace {

void MixOsEntropy(PrngState& s) {
    if (!s.osEntropy) return;
    uint8_t extra[32];
    s.osEntropy(extra, sizeof extra);
    // XOR folds the OS bytes in, so what the pool already gathered still counts.
    for (int k = 0; k < 32; ++k) s.pool[k] ^= extra[k];
    WipeBytes(extra, sizeof extra);
}

} // namespace

void PrngSeedFromTime(PrngState& s, uint32_t millisecondsOfDay) {
    s.keyed = false;
    uint32_t seed = millisecondsOfDay;
    s.poolIndex = 0;
    for (uint8_t& b : s.pool) {
        // The product wraps modulo 2^32 and the top byte is kept, as the low bits of such a
        // generator repeat quickly. From 0 the seed becomes 1, then 134775814 (0x08088406), so the
        // pool starts 0, 8.
        seed = seed * 134775813u + 1u;
        b = uint8_t(seed >> 24);
    }
}

void PrngSeed(PrngState& s) {
    using namespace std::chrono;
    auto now = system_clock::now().time_since_epoch();
    auto ms = duration_cast<milliseconds>(now).count() % (24LL * 3600 * 1000);
    PrngSeedFromTime(s, uint32_t(ms));
    // Must follow the clock seeding, which overwrites the whole pool.
    MixOsEntropy(s);
}

void PrngStirByte(PrngState& s, uint8_t timerByte) {
    s.pool[s.poolIndex] ^= timerByte;
    // Wraps from 31 to 0, so later bytes are XORed over earlier ones.
    s.poolIndex = (s.poolIndex + 1) % 32;
}

void PrngStir(PrngState& s) {
    auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    PrngStirByte(s, uint8_t(t));
}

void PrngRekey(PrngState& s) {
    MixOsEntropy(s);
    auto key = Sha256(s.pool);
    for (int k = 0; k < 32; ++k) s.generatorKey[k] = key[k];
    for (int n = 0; n < 256; ++n) s.S[n] = uint8_t(n);
    uint8_t j = 0;
    for (int n = 0; n < 256; ++n) {
        // The 32 key bytes repeat eight times over the 256 steps, and j wraps modulo 256.
        j = uint8_t(j + s.S[n] + s.generatorKey[n % 32]);
        std::swap(s.S[n], s.S[j]);
    }
    s.i = s.j = 0;
    // Set before the loop below, since PrngNextByte would otherwise call back here without end.
    s.keyed = true;
    // Drops the first 256 bytes, because early RC4 output is known to be biased and related to the
    // key.
    for (int n = 0; n < 256; ++n) PrngNextByte(s);
}

uint8_t PrngNextByte(PrngState& s) {
    if (!s.keyed) PrngRekey(s);
    s.i = uint8_t(s.i + 1);
    s.j = uint8_t(s.j + s.S[s.i]);
    std::swap(s.S[s.i], s.S[s.j]);
    return s.S[uint8_t(s.S[s.i] + s.S[s.j])];
}

// One step of the generator on local copies of the state (i, j, S), as PrngNextByte does it.
#define HV_RC4_STEP(out)                                                                                               \
    do {                                                                                                               \
        i = uint8_t(i + 1);                                                                                            \
        const uint8_t si = S[i];                                                                                       \
        j = uint8_t(j + si);                                                                                           \
        const uint8_t sj = S[j];                                                                                       \
        S[i] = sj;                                                                                                     \
        S[j] = si;                                                                                                     \
        (out) = S[uint8_t(si + sj)];                                                                                   \
    } while (false)

// The same bytes as `count` calls of PrngNextByte, with the indices kept in registers and
// eight bytes stored at a time: the wipe draws every byte it writes from here and must keep up
// with the disk.
void PrngFill(PrngState& s, uint8_t* out, size_t count) {
    // Returns before any rekey, so an empty request leaves the state untouched.
    if (count == 0) return;
    if (!s.keyed) PrngRekey(s);
    uint8_t* S = s.S;
    uint8_t i = s.i, j = s.j;
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        uint64_t word;
        uint8_t b0, b1, b2, b3, b4, b5, b6, b7;
        HV_RC4_STEP(b0);
        HV_RC4_STEP(b1);
        HV_RC4_STEP(b2);
        HV_RC4_STEP(b3);
        HV_RC4_STEP(b4);
        HV_RC4_STEP(b5);
        HV_RC4_STEP(b6);
        HV_RC4_STEP(b7);
        // b0, drawn first, goes in the lowest byte, so it lands at out[k] in both branches below.
        word = uint64_t(b0) | uint64_t(b1) << 8 | uint64_t(b2) << 16 | uint64_t(b3) << 24 | uint64_t(b4) << 32 |
               uint64_t(b5) << 40 | uint64_t(b6) << 48 | uint64_t(b7) << 56;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out + k, &word, 8);
        } else {
            for (int n = 0; n < 8; ++n) out[k + size_t(n)] = uint8_t(word >> (8 * n));
        }
    }
    // The remaining 0 to 7 bytes: a count of 20 takes two words above and four steps here.
    for (; k < count; ++k) HV_RC4_STEP(out[k]);
    // S was changed in place, so the indices must be stored too or the next draw would leave the
    // sequence.
    s.i = i;
    s.j = j;
}

#undef HV_RC4_STEP

} // namespace hv
