/*
 * Encrypts and decrypts data with AES-256 in counter mode by XORing it with a keystream, so one
 * routine serves both directions. CtrInit has to come first; CtrSeek then moves to a byte offset,
 * and CtrNextByte and CtrXorWith go on from there and can be mixed. They share one state: while
 * position is below 16, keystream holds the encryption of counter, and position counts its used
 * bytes. Whole blocks go to a block routine that suits the CPU, the odd bytes around them to the
 * table code.
 */
#include "aesctr.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "bytes.h"

namespace hv {
namespace {

// --- Tables, built at compile time from the field arithmetic of FIPS-197 section 4 ---

constexpr uint8_t Xtime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0)); }

// Adds, by XOR, a doubled copy of a for each set bit of b. GfMul(0x63, 3) takes 0x63 for bit 0 and
// 0xc6 for bit 1, which gives 0xa5.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = Xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t GfInverse(uint8_t a) {
    if (a == 0) return 0;
    // a^254 = a^-1 in GF(2^8)
    uint8_t r = 1, base = a;
    // 254 is 11111110 in binary, so the first pass only squares and the other seven multiply a^2,
    // a^4 and so on up to a^128 into r.
    for (int e = 254; e; e >>= 1) {
        if (e & 1) r = GfMul(r, base);
        base = GfMul(base, base);
    }
    return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

// The S-box held as 32-bit entries (FIPS-197 5.1.1): the multiplicative inverse followed by
// the affine transformation.
constexpr std::array<uint32_t, 256> MakeSbox() {
    std::array<uint32_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        uint8_t b = GfInverse(uint8_t(x));
        s[x] = uint8_t(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
    }
    return s;
}
constexpr auto Sbox = MakeSbox();

// One round table: SubBytes combined with the MixColumns column (2, 1, 1, 3), big-endian.
// The contributions of the other three rows are this word rotated right by 8, 16 and 24 bits.
constexpr std::array<uint32_t, 256> MakeTe() {
    std::array<uint32_t, 256> t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = uint8_t(Sbox[x]);
        // For x = 0 the S-box gives 0x63, so the bytes are 0xc6, 0x63, 0x63, 0xa5 and the word is
        // 0xc66363a5.
        t[x] = uint32_t(GfMul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | GfMul(s, 3);
    }
    return t;
}
constexpr auto Te = MakeTe();

static_assert(Sbox[0x00] == 0x63 && Sbox[0x53] == 0xed && Sbox[0xff] == 0x16);

// n has to be 1 to 31, as a shift by 32 is undefined.
constexpr uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t SubWord(uint32_t w) {
    return Sbox[w >> 24] << 24 | Sbox[(w >> 16) & 0xff] << 16 | Sbox[(w >> 8) & 0xff] << 8 | Sbox[w & 0xff];
}

// Adds n to a 16-byte big-endian counter modulo 2^128.
void AddToCounter(uint8_t c[16], uint64_t n) {
    uint64_t hi = LoadBE64(c), lo = LoadBE64(c + 8);
    uint64_t nlo = lo + n;
    // An unsigned sum that wrapped is smaller than its operand: lo = 2^64 - 1 plus 1 gives 0, and
    // the carry goes into hi.
    hi += (nlo < lo);
    StoreBE64(c, hi);
    StoreBE64(c + 8, nlo);
}

void XorBlocksTables(const CtrState& s, const uint8_t first[16], uint8_t* data, size_t blocks) {
    uint8_t ctr[16], ks[16];
    std::memcpy(ctr, first, 16);
    for (size_t b = 0; b < blocks; ++b, data += 16) {
        // AesEncryptBlock works in place, so the counter is copied first and stays intact for the
        // next step.
        std::memcpy(ks, ctr, 16);
        AesEncryptBlock(s, ks);
        for (int i = 0; i < 16; ++i) data[i] ^= ks[i];
        AddToCounter(ctr, 1);
    }
    WipeBytes(ks, sizeof ks);
}

} // namespace

// Defined in aesctr_aesni.cpp and aesctr_vaes.cpp; present only on x86.
bool CpuHasAesNi();
bool CpuHasVaes256();
bool CpuHasVaes512();
// schedule is the 15 round keys of 16 bytes each as AesExpandKey stores them, and first is the
// counter of the first block. These routines cannot advance it, so CtrXorWith does that itself.
void XorBlocksAesNi(const uint8_t schedule[240], const uint8_t first[16], uint8_t* data, size_t blocks);
void XorBlocksVaes256(const uint8_t schedule[240], const uint8_t first[16], uint8_t* data, size_t blocks);
void XorBlocksVaes512(const uint8_t schedule[240], const uint8_t first[16], uint8_t* data, size_t blocks);

void AesExpandKey(CtrState& s, AesKey key) {
    uint32_t* w = s.k->roundKeys;
    for (int i = 0; i < 8; ++i) w[i] = LoadBE32(key.data() + 4 * i);
    uint32_t rcon = 0x01;
    for (int i = 8; i < 60; ++i) {
        uint32_t t = w[i - 1];
        if (i % 8 == 0) {
            t = SubWord((t << 8) | (t >> 24)) ^ (rcon << 24);
            rcon = Xtime(uint8_t(rcon));
        } else if (i % 8 == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - 8] ^ t;
    }
    // The same round keys again as big-endian bytes, the form the vector routines take; the table
    // code uses the words.
    for (int i = 0; i < 60; ++i) StoreBE32(s.k->schedule + 4 * i, w[i]);
}

void AesEncryptBlock(const CtrState& s, uint8_t block[16]) {
    const uint32_t* rk = s.k->roundKeys;
    uint32_t s0 = LoadBE32(block) ^ rk[0], s1 = LoadBE32(block + 4) ^ rk[1];
    uint32_t s2 = LoadBE32(block + 8) ^ rk[2], s3 = LoadBE32(block + 12) ^ rk[3];
    // Column c of a round takes row r from input column c + r (ShiftRows).
    auto column = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return Te[a >> 24] ^ Ror(Te[(b >> 16) & 0xff], 8) ^ Ror(Te[(c >> 8) & 0xff], 16) ^ Ror(Te[d & 0xff], 24) ^ k;
    };
    // Rounds 1 to 13. The last round has no MixColumns, so it reads Sbox instead of Te.
    for (int r = 1; r < 14; ++r) {
        rk += 4;
        uint32_t t0 = column(s0, s1, s2, s3, rk[0]);
        uint32_t t1 = column(s1, s2, s3, s0, rk[1]);
        uint32_t t2 = column(s2, s3, s0, s1, rk[2]);
        uint32_t t3 = column(s3, s0, s1, s2, rk[3]);
        // Each new column needs all four old ones, so none may be replaced before the four are
        // computed.
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (Sbox[a >> 24] << 24 | Sbox[(b >> 16) & 0xff] << 16 | Sbox[(c >> 8) & 0xff] << 8 | Sbox[d & 0xff]) ^ k;
    };
    StoreBE32(block, last(s0, s1, s2, s3, rk[0]));
    StoreBE32(block + 4, last(s1, s2, s3, s0, rk[1]));
    StoreBE32(block + 8, last(s2, s3, s0, s1, rk[2]));
    StoreBE32(block + 12, last(s3, s0, s1, s2, rk[3]));
}

void CtrInit(CtrState& s, AesKey key, AesBlock nonce) {
    AesExpandKey(s, key);
    std::memcpy(s.k->nonce, nonce.data(), 16);
    CtrSeek(s, 0);
    WipeVectorRegisters();
}

// A negative offset counts as 0. Offset 35 gives counter = nonce + 2 and position 3, with that
// block's keystream ready.
void CtrSeek(CtrState& s, int64_t offset) {
    if (offset < 0) offset = 0;
    s.k->position = int32_t(offset % 16);
    std::memcpy(s.k->counter, s.k->nonce, 16);
    AddToCounter(s.k->counter, uint64_t(offset / 16));
    std::memcpy(s.k->keystream, s.k->counter, 16);
    AesEncryptBlock(s, s.k->keystream);
}

uint8_t CtrNextByte(CtrState& s) {
    // The next block is computed when a byte of it is needed, so position may rest at 16 after a
    // block is used up.
    if (s.k->position > 15) {
        AddToCounter(s.k->counter, 1);
        std::memcpy(s.k->keystream, s.k->counter, 16);
        AesEncryptBlock(s, s.k->keystream);
        s.k->position = 0;
    }
    return s.k->keystream[s.k->position++];
}

bool AesNiAvailable() {
    static const bool available = CpuHasAesNi();
    return available;
}

bool AesImplAvailable(AesImpl impl) {
    static const bool vaes256 = CpuHasVaes256(), vaes512 = CpuHasVaes512();
    switch (impl) {
    case AesImpl::Auto:
    case AesImpl::Tables: return true;
    case AesImpl::AesNi: return AesNiAvailable();
    case AesImpl::Vaes256: return vaes256;
    case AesImpl::Vaes512: return vaes512;
    }
    return false;
}

const char* AesImplName(AesImpl impl) {
    switch (impl) {
    case AesImpl::Auto: return "auto";
    case AesImpl::Tables: return "tables";
    case AesImpl::AesNi: return "aesni";
    case AesImpl::Vaes256: return "vaes256";
    case AesImpl::Vaes512: return "vaes512";
    }
    return "?";
}

AesImpl AesBestImpl() {
    // Ordered by preference, the widest vectors first.
    for (AesImpl impl : {AesImpl::Vaes512, AesImpl::Vaes256, AesImpl::AesNi})
        if (AesImplAvailable(impl)) return impl;
    return AesImpl::Tables;
}

AesImpl AesAutoImpl() {
    // The environment is read once per process. A name that is unknown or that this CPU cannot run
    // is passed over, and the best path is taken.
    static const AesImpl chosen = [] {
        const char* wanted = std::getenv("HALVANTO_AES_IMPL");
        if (wanted)
            for (AesImpl impl : {AesImpl::Tables, AesImpl::AesNi, AesImpl::Vaes256, AesImpl::Vaes512})
                if (std::strcmp(wanted, AesImplName(impl)) == 0 && AesImplAvailable(impl)) return impl;
        return AesBestImpl();
    }();
    return chosen;
}

namespace {
// Stays Auto until this thread has processed a whole block; each thread sees its own value.
thread_local AesImpl lastBulkImpl = AesImpl::Auto;
} // namespace

AesImpl CtrLastBulkImpl() { return lastBulkImpl; }

void CtrXorWith(AesImpl impl, CtrState& s, uint8_t* data, size_t len) {
    // Uses up the current block first. With position 10 and 40 bytes, 6 go here, 32 as two whole
    // blocks, and the last 2 through CtrNextByte.
    while (len && s.k->position < 16) {
        *data++ ^= s.k->keystream[s.k->position++];
        --len;
    }
    if (size_t blocks = len / 16) {
        // The current block is used up: the first whole block is the next counter value.
        AddToCounter(s.k->counter, 1);
        if (impl == AesImpl::Auto) impl = AesAutoImpl();
        // A path the CPU lacks falls back to the tables, which every CPU runs.
        if (!AesImplAvailable(impl)) impl = AesImpl::Tables;
        switch (impl) {
        case AesImpl::Vaes512: XorBlocksVaes512(s.k->schedule, s.k->counter, data, blocks); break;
        case AesImpl::Vaes256: XorBlocksVaes256(s.k->schedule, s.k->counter, data, blocks); break;
        case AesImpl::AesNi: XorBlocksAesNi(s.k->schedule, s.k->counter, data, blocks); break;
        default:
            impl = AesImpl::Tables;
            XorBlocksTables(s, s.k->counter, data, blocks);
            break;
        }
        lastBulkImpl = impl;
        // The AES paths hold the round keys, the first two of them the key, in vector registers.
        WipeVectorRegisters();
        // Leave the state on the last block used, fully consumed, as CtrNextByte would.
        AddToCounter(s.k->counter, blocks - 1);
        // keystream is now out of date, and 16 keeps it from being used: CtrNextByte makes a new
        // block first.
        s.k->position = 16;
        data += blocks * 16;
        len -= blocks * 16;
    }
    while (len--) *data++ ^= CtrNextByte(s);
}

void CtrXor(CtrState& s, uint8_t* data, size_t len) { CtrXorWith(AesImpl::Auto, s, data, len); }

} // namespace hv
