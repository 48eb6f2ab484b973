// AES-256 (FIPS-197) in counter mode (NIST SP 800-38A): the whole 16-byte block is the
// counter, incremented as one big-endian 128-bit number. The keystream can be positioned at
// any byte. Every user of a keystream owns its CtrState, so no two users disturb each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bytes.h"
#include "securemem.h"

namespace hv {

// The key schedule and the keystream are as good as the key: they live in secure memory,
// overwritten when the state goes.
struct CtrSecrets {
    uint32_t roundKeys[60] = {};            // FIPS-197 key schedule words w[0..59]
    uint8_t nonce[16] = {};                 // initial counter block
    uint8_t counter[16] = {};               // nonce + index of the current keystream block
    uint8_t keystream[16] = {};             // AES-256 of the counter block
    int32_t position = 0;                   // next byte of keystream[], 16 = block used up
    alignas(16) uint8_t schedule[240] = {}; // round keys as bytes, for the AES instructions
};

struct CtrState {
    SecureBox<CtrSecrets> k;
};

// Overwrites the key schedule and the keystream; the state is then unusable until CtrInit.
inline void CtrForget(CtrState& s) { WipeBytes(&*s.k, sizeof(CtrSecrets)); }

using AesKey = std::span<const uint8_t, 32>;
using AesBlock = std::span<const uint8_t, 16>;

void AesExpandKey(CtrState& s, AesKey key);
void AesEncryptBlock(const CtrState& s, uint8_t block[16]);

void CtrInit(CtrState& s, AesKey key, AesBlock nonce);
void CtrSeek(CtrState& s, int64_t offset);
uint8_t CtrNextByte(CtrState& s);

// XORs data with the keystream from the current position and advances past it. Gives exactly
// the bytes that one CtrNextByte per data byte would give.
void CtrXor(CtrState& s, uint8_t* data, size_t len);

// Which block function CtrXor uses for whole blocks. Auto picks the widest AES instructions the
// CPU offers (VAES on 512-bit, then 256-bit registers, then AES-NI, the tables last); the others
// exist so tests and benchmarks can compare every path.
enum class AesImpl { Auto, Tables, AesNi, Vaes256, Vaes512 };
bool AesNiAvailable();
bool AesImplAvailable(AesImpl impl);
// The best path the CPU offers.
AesImpl AesBestImpl();
// The path Auto takes: AesBestImpl(), unless HALVANTO_AES_IMPL (tables, aesni, vaes256, vaes512)
// names another one that the CPU offers, so that the tests can run every program on each path.
AesImpl AesAutoImpl();
const char* AesImplName(AesImpl impl);
void CtrXorWith(AesImpl impl, CtrState& s, uint8_t* data, size_t len);
// The path that XORed the whole blocks of the last CtrXor or CtrXorWith call on this thread that
// had any (Auto before the first).
AesImpl CtrLastBulkImpl();

} // namespace hv
