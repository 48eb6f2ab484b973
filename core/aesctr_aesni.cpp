// Whole-block counter-mode XOR on the x86 AES instructions, chosen at run time.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HV_X86 1
#endif

namespace hv {

#ifdef HV_X86

// Must be true before XorBlocksAesNi is called: that function is compiled for these two
// instruction sets, and a CPU lacking them would stop on an illegal instruction.
bool CpuHasAesNi() { return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1"); }

namespace {

// Builds the counter block `add` steps on without changing the caller's halves. The sum is smaller
// than lo exactly when the low half wrapped, which carries one into the high half: lo = 2^64 - 2
// with add = 3 gives l = 1 and h = hi + 1.
__attribute__((target("sse4.1"))) inline __m128i CounterBlock(uint64_t hi, uint64_t lo, uint64_t add) {
    uint64_t l = lo + add;
    uint64_t h = hi + (l < lo);
    // Bytes 0..7 hold the high half big-endian, bytes 8..15 the low half.
    return _mm_set_epi64x(int64_t(__builtin_bswap64(l)), int64_t(__builtin_bswap64(h)));
}

} // namespace

// Eight blocks at a time keep the AES unit's pipeline full.
__attribute__((target("aes,sse4.1"))) void XorBlocksAesNi(const uint8_t schedule[240], const uint8_t first[16],
                                                          uint8_t* data, size_t blocks) {
    __m128i rk[15];
    // The aligned load faults unless schedule lies on a 16-byte boundary, which is why CtrSecrets
    // declares its schedule with alignas(16).
    for (int i = 0; i < 15; ++i) rk[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(schedule + 16 * i));
    uint64_t hi, lo;
    std::memcpy(&hi, first, 8);
    std::memcpy(&lo, first + 8, 8);
    // The counter is stored big-endian; as native numbers the halves can be added to directly.
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);

    // The carry is taken while lo still holds the old value; storing l first would make the
    // comparison false every time and lose the carry.
    auto advance = [&](uint64_t n) {
        uint64_t l = lo + n;
        hi += (l < lo);
        lo = l;
    };

    while (blocks >= 8) {
        // Eight named blocks stay in registers; each round key is applied to all of them
        // before the next, so eight independent AES operations are in flight.
        __m128i b0 = _mm_xor_si128(CounterBlock(hi, lo, 0), rk[0]);
        __m128i b1 = _mm_xor_si128(CounterBlock(hi, lo, 1), rk[0]);
        __m128i b2 = _mm_xor_si128(CounterBlock(hi, lo, 2), rk[0]);
        __m128i b3 = _mm_xor_si128(CounterBlock(hi, lo, 3), rk[0]);
        __m128i b4 = _mm_xor_si128(CounterBlock(hi, lo, 4), rk[0]);
        __m128i b5 = _mm_xor_si128(CounterBlock(hi, lo, 5), rk[0]);
        __m128i b6 = _mm_xor_si128(CounterBlock(hi, lo, 6), rk[0]);
        __m128i b7 = _mm_xor_si128(CounterBlock(hi, lo, 7), rk[0]);
#pragma GCC unroll 13
        // Rounds 1 to 13 are full AES rounds. Round 14 has no MixColumns step, so it needs the
        // separate aesenclast instruction below.
        for (int r = 1; r < 14; ++r) {
            const __m128i k = rk[r];
            b0 = _mm_aesenc_si128(b0, k);
            b1 = _mm_aesenc_si128(b1, k);
            b2 = _mm_aesenc_si128(b2, k);
            b3 = _mm_aesenc_si128(b3, k);
            b4 = _mm_aesenc_si128(b4, k);
            b5 = _mm_aesenc_si128(b5, k);
            b6 = _mm_aesenc_si128(b6, k);
            b7 = _mm_aesenc_si128(b7, k);
        }
        const __m128i k = rk[14];
        __m128i* p = reinterpret_cast<__m128i*>(data);
        // The XOR is done in place, and the unaligned load and store let data start at any
        // address.
        _mm_storeu_si128(p + 0, _mm_xor_si128(_mm_loadu_si128(p + 0), _mm_aesenclast_si128(b0, k)));
        _mm_storeu_si128(p + 1, _mm_xor_si128(_mm_loadu_si128(p + 1), _mm_aesenclast_si128(b1, k)));
        _mm_storeu_si128(p + 2, _mm_xor_si128(_mm_loadu_si128(p + 2), _mm_aesenclast_si128(b2, k)));
        _mm_storeu_si128(p + 3, _mm_xor_si128(_mm_loadu_si128(p + 3), _mm_aesenclast_si128(b3, k)));
        _mm_storeu_si128(p + 4, _mm_xor_si128(_mm_loadu_si128(p + 4), _mm_aesenclast_si128(b4, k)));
        _mm_storeu_si128(p + 5, _mm_xor_si128(_mm_loadu_si128(p + 5), _mm_aesenclast_si128(b5, k)));
        _mm_storeu_si128(p + 6, _mm_xor_si128(_mm_loadu_si128(p + 6), _mm_aesenclast_si128(b6, k)));
        _mm_storeu_si128(p + 7, _mm_xor_si128(_mm_loadu_si128(p + 7), _mm_aesenclast_si128(b7, k)));
        advance(8);
        data += 128;
        blocks -= 8;
    }
    // Takes the blocks that do not fill a group: of 19 blocks, two groups of eight go above and
    // three go here.
    for (; blocks; --blocks, data += 16) {
        __m128i b = _mm_xor_si128(CounterBlock(hi, lo, 0), rk[0]);
        for (int r = 1; r < 14; ++r) b = _mm_aesenc_si128(b, rk[r]);
        b = _mm_aesenclast_si128(b, rk[14]);
        __m128i* p = reinterpret_cast<__m128i*>(data);
        _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), b));
        advance(1);
    }
    WipeBytes(rk, sizeof rk); // the first two round keys are the key
}

#else

bool CpuHasAesNi() { return false; }
// Exists so that callers link on other CPUs; it leaves data unchanged, so CpuHasAesNi has to be
// asked first.
void XorBlocksAesNi(const uint8_t*, const uint8_t*, uint8_t*, size_t) {}

#endif

} // namespace hv
