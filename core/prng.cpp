#include "prng.h"

#include <chrono>
#include <utility>

#include "bytes.h"
#include "sha256.h"

namespace hv {
namespace {

void MixOsEntropy(PrngState& s) {
    if (!s.osEntropy) return;
    uint8_t extra[32];
    s.osEntropy(extra, sizeof extra);
    for (int k = 0; k < 32; ++k) s.pool[k] ^= extra[k];
    WipeBytes(extra, sizeof extra);
}

} // namespace

void PrngSeedFromTime(PrngState& s, uint32_t millisecondsOfDay) {
    s.keyed = false;
    uint32_t seed = millisecondsOfDay;
    s.poolIndex = 0;
    for (uint8_t& b : s.pool) {
        seed = seed * 134775813u + 1u;
        b = uint8_t(seed >> 24);
    }
}

void PrngSeed(PrngState& s) {
    using namespace std::chrono;
    auto now = system_clock::now().time_since_epoch();
    auto ms = duration_cast<milliseconds>(now).count() % (24LL * 3600 * 1000);
    PrngSeedFromTime(s, uint32_t(ms));
    MixOsEntropy(s);
}

void PrngStirByte(PrngState& s, uint8_t timerByte) {
    s.pool[s.poolIndex] ^= timerByte;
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
        j = uint8_t(j + s.S[n] + s.generatorKey[n % 32]);
        std::swap(s.S[n], s.S[j]);
    }
    s.i = s.j = 0;
    s.keyed = true;
    for (int n = 0; n < 256; ++n) PrngNextByte(s);
}

uint8_t PrngNextByte(PrngState& s) {
    if (!s.keyed) PrngRekey(s);
    s.i = uint8_t(s.i + 1);
    s.j = uint8_t(s.j + s.S[s.i]);
    std::swap(s.S[s.i], s.S[s.j]);
    return s.S[uint8_t(s.S[s.i] + s.S[s.j])];
}

// The same bytes as `count` calls of PrngNextByte, with the indices kept in registers: the
// wipe draws every byte it writes from here and must keep up with the disk.
void PrngFill(PrngState& s, uint8_t* out, size_t count) {
    if (count == 0) return;
    if (!s.keyed) PrngRekey(s);
    uint8_t* S = s.S;
    uint8_t i = s.i, j = s.j;
    for (size_t k = 0; k < count; ++k) {
        i = uint8_t(i + 1);
        const uint8_t si = S[i];
        j = uint8_t(j + si);
        const uint8_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        out[k] = S[uint8_t(si + sj)];
    }
    s.i = i;
    s.j = j;
}

} // namespace hv
