// Whole-block counter-mode XOR on the vector AES instructions (VAES), two or four blocks per
// instruction, chosen at run time.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define HV_X86_64 1
#endif

namespace hv {

void XorBlocksAesNi(const uint8_t schedule[240], const uint8_t first[16], uint8_t* data, size_t blocks);

#ifdef HV_X86_64

// VAES is CPUID leaf 7, ECX bit 9 (not every compiler's __builtin_cpu_supports knows it); the
// builtins answer for the others, the state of the wide registers kept by the OS included.
bool CpuHasVaes256() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool vaes = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 9));
    return vaes && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("aes");
}

bool CpuHasVaes512() {
    return CpuHasVaes256() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

namespace {

// The counter block as a native pair: its high half (bytes 0..7, big-endian) and low half.
struct Counter {
    uint64_t hi, lo;
};

Counter LoadCounter(const uint8_t first[16]) {
    uint64_t hi, lo;
    std::memcpy(&hi, first, 8);
    std::memcpy(&lo, first + 8, 8);
    return {__builtin_bswap64(hi), __builtin_bswap64(lo)};
}

void StoreCounter(Counter c, uint8_t out[16]) {
    uint64_t hi = __builtin_bswap64(c.hi), lo = __builtin_bswap64(c.lo);
    std::memcpy(out, &hi, 8);
    std::memcpy(out + 8, &lo, 8);
}

// Splits the run where the low half of the counter wraps, so that within each piece the
// vector code adds to the low halves without carries; the pieces' tails go block by block.
template <size_t Group, typename Body>
void InCarryFreePieces(const uint8_t schedule[240], const uint8_t first[16], uint8_t* data, size_t blocks, Body body) {
    Counter c = LoadCounter(first);
    while (blocks) {
        // Blocks left before the low half wraps to 0; none wraps when lo is 0 at the start of
        // a piece and the piece is shorter than 2^64 blocks.
        const uint64_t untilWrap = uint64_t(0) - c.lo;
        size_t n = (c.lo == 0 || untilWrap > blocks) ? blocks : size_t(untilWrap);
        size_t vector = n - n % Group;
        if (vector) body(schedule, c, data, vector);
        uint8_t tailStart[16];
        Counter t{c.hi, c.lo + vector};
        StoreCounter(t, tailStart);
        if (n > vector) XorBlocksAesNi(schedule, tailStart, data + vector * 16, n - vector);
        data += n * 16;
        blocks -= n;
        c.lo += n;
        if (c.lo == 0) ++c.hi;
    }
}

// Eight registers of two (256-bit) or four (512-bit) blocks: sixteen or thirty-two AES
// operations in flight.
// With 16 vector registers, the 256-bit path keeps one counter and adds each register's offset.
constexpr size_t Regs256 = 6, Regs512 = 8, Group256 = Regs256 * 2, Group512 = Regs512 * 4;

__attribute__((target("vaes,avx2,aes"))) void RunVaes256(const uint8_t schedule[240], Counter c, uint8_t* p, size_t n) {
    constexpr size_t PerReg = 2, Group = Group256;
    __m256i rk[15];
    for (int i = 0; i < 15; ++i)
        rk[i] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(schedule + 16 * i)));
    // Each 128-bit lane holds (hi, lo) as native numbers; the shuffle makes them big-endian.
    const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                          15, 14, 13, 12, 11, 10, 9, 8);
    const __m256i step = _mm256_set_epi64x(int64_t(PerReg), 0, int64_t(PerReg), 0);
    constexpr size_t Regs = Regs256;
    __m256i ctr = _mm256_set_epi64x(int64_t(c.lo + 1), int64_t(c.hi), int64_t(c.lo), int64_t(c.hi));
    for (; n; n -= Group, p += Group * 16) {
        __m256i b[Regs];
#pragma GCC unroll 8
        for (size_t r = 0; r < Regs; ++r) {
            b[r] = _mm256_xor_si256(_mm256_shuffle_epi8(ctr, swap), rk[0]);
            ctr = _mm256_add_epi64(ctr, step);
        }
#pragma GCC unroll 13
        for (int k = 1; k < 14; ++k)
#pragma GCC unroll 8
            for (size_t r = 0; r < Regs; ++r) b[r] = _mm256_aesenc_epi128(b[r], rk[k]);
        __m256i* out = reinterpret_cast<__m256i*>(p);
#pragma GCC unroll 8
        for (size_t r = 0; r < Regs; ++r)
            _mm256_storeu_si256(out + r,
                                _mm256_xor_si256(_mm256_loadu_si256(out + r), _mm256_aesenclast_epi128(b[r], rk[14])));
    }
    WipeBytes(rk, sizeof rk); // the first two round keys are the key
}

__attribute__((target("vaes,avx512f,avx512bw,aes"))) void RunVaes512(const uint8_t schedule[240], Counter c, uint8_t* p,
                                                                     size_t n) {
    constexpr size_t PerReg = 4, Group = Group512;
    __m512i rk[15];
    for (int i = 0; i < 15; ++i)
        rk[i] =
            _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(schedule + 16 * i)));
    // (The masked broadcast: the plain one trips a false "uninitialized" warning in GCC 12.)
    const __m512i swap =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    const __m512i step =
        _mm512_set_epi64(int64_t(PerReg), 0, int64_t(PerReg), 0, int64_t(PerReg), 0, int64_t(PerReg), 0);
    const __m512i groupStep =
        _mm512_set_epi64(int64_t(Group), 0, int64_t(Group), 0, int64_t(Group), 0, int64_t(Group), 0);
    constexpr size_t Regs = Regs512;
    __m512i ctr[Regs];
    ctr[0] = _mm512_set_epi64(int64_t(c.lo + 3), int64_t(c.hi), int64_t(c.lo + 2), int64_t(c.hi), int64_t(c.lo + 1),
                              int64_t(c.hi), int64_t(c.lo), int64_t(c.hi));
#pragma GCC unroll 8
    for (size_t r = 1; r < Regs; ++r) ctr[r] = _mm512_add_epi64(ctr[r - 1], step);
    for (; n; n -= Group, p += Group * 16) {
        __m512i b[Regs];
#pragma GCC unroll 8
        for (size_t r = 0; r < Regs; ++r) {
            b[r] = _mm512_xor_si512(_mm512_shuffle_epi8(ctr[r], swap), rk[0]);
            ctr[r] = _mm512_add_epi64(ctr[r], groupStep);
        }
#pragma GCC unroll 13
        for (int k = 1; k < 14; ++k)
#pragma GCC unroll 8
            for (size_t r = 0; r < Regs; ++r) b[r] = _mm512_aesenc_epi128(b[r], rk[k]);
#pragma GCC unroll 8
        for (size_t r = 0; r < Regs; ++r) {
            uint8_t* q = p + r * 64;
            _mm512_storeu_si512(q, _mm512_xor_si512(_mm512_loadu_si512(q), _mm512_aesenclast_epi128(b[r], rk[14])));
        }
    }
    WipeBytes(rk, sizeof rk); // the first two round keys are the key
}

} // namespace

void XorBlocksVaes256(const uint8_t schedule[240], const uint8_t first[16], uint8_t* data, size_t blocks) {
    InCarryFreePieces<Group256>(schedule, first, data, blocks, RunVaes256);
}

void XorBlocksVaes512(const uint8_t schedule[240], const uint8_t first[16], uint8_t* data, size_t blocks) {
    InCarryFreePieces<Group512>(schedule, first, data, blocks, RunVaes512);
}

#else

bool CpuHasVaes256() { return false; }
bool CpuHasVaes512() { return false; }
void XorBlocksVaes256(const uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void XorBlocksVaes512(const uint8_t*, const uint8_t*, uint8_t*, size_t) {}

#endif

} // namespace hv
