// The random generator for salts, nonces and the keys of wipes: a 32-byte entropy pool, stirred by
// timer bytes from the event loop, from which an RC4 generator is keyed (via SHA-256).
// OS entropy is mixed into the pool at seed time and at every re-key, so two containers
// written without any event in between still get different salts and nonces. For a given
// pool at re-key time (and a given OS contribution) the output is deterministic.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

// Fills out with n bytes from the operating system's random source.
using EntropySource = void (*)(uint8_t* out, size_t n);

struct PrngState {
    uint8_t pool[32] = {};
    int32_t poolIndex = 0;
    uint8_t S[256] = {};
    uint8_t i = 0, j = 0;
    uint8_t generatorKey[32] = {};
    bool keyed = false;
    EntropySource osEntropy = nullptr; // none: pool contents alone decide (tests)
};

// Fills the pool from the UTC time of day (milliseconds) and the OS source.
void PrngSeed(PrngState& s);
// The clock part of PrngSeed, for a given time of day in milliseconds.
void PrngSeedFromTime(PrngState& s, uint32_t millisecondsOfDay);
// Mixes the low byte of a high-resolution counter into the pool.
void PrngStir(PrngState& s);
void PrngStirByte(PrngState& s, uint8_t timerByte);
void PrngRekey(PrngState& s);
uint8_t PrngNextByte(PrngState& s);
void PrngFill(PrngState& s, uint8_t* out, size_t count);

} // namespace hv
