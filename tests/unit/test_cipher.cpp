// AES-256 counter mode, SHA-256, CRC-32 and the random generator against the published vectors
// and against OpenSSL as an independent implementation.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/aesctr.h"
#include "core/bytes.h"
#include "core/crc.h"
#include "core/prng.h"
#include "core/sha256.h"
#include "vectors.h"

using namespace hv;
using hvtest::Hex;

namespace {

const std::string Vectors = HV_VECTORS_DIR;

std::vector<uint8_t> Keystream(CtrState& s, size_t n) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = CtrNextByte(s);
    return out;
}

std::vector<uint8_t> OpenSslCtr(const uint8_t key[32], const uint8_t iv[16], std::vector<uint8_t> data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, data.data(), &len, data.data(), int(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    return data;
}

// The implementations CtrXor can run on here.
std::vector<AesImpl> Impls() {
    std::vector<AesImpl> v;
    for (AesImpl impl : {AesImpl::Tables, AesImpl::AesNi, AesImpl::Vaes256, AesImpl::Vaes512})
        if (AesImplAvailable(impl)) v.push_back(impl);
    return v;
}

} // namespace

// Auto must take the widest AES instructions the CPU offers, as the kernel reports them: a
// dispatch left on a narrower path gives the same bytes, only slower.
TEST(Ctr, AutoTakesTheWidestAesInstructions) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string w; words >> w;) flags.insert(w);
        break;
    }
    if (flags.empty()) GTEST_SKIP() << "no CPU flags in /proc/cpuinfo";
    auto has = [&](const char* f) { return flags.count(f) > 0; };
    AesImpl expected = AesImpl::Tables;
    if (has("aes") && has("sse4_1")) expected = AesImpl::AesNi;
    if (expected == AesImpl::AesNi && has("vaes") && has("avx2")) expected = AesImpl::Vaes256;
    if (expected == AesImpl::Vaes256 && has("avx512f") && has("avx512bw")) expected = AesImpl::Vaes512;
    EXPECT_STREQ(AesImplName(AesBestImpl()), AesImplName(expected));
    if (!std::getenv("HALVANTO_AES_IMPL")) {
        EXPECT_STREQ(AesImplName(AesAutoImpl()), AesImplName(expected));
    }

    // The path the XOR really takes: Auto's choice, each path asked for where the CPU has it,
    // the tables where it does not.
    auto key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto iv = Hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    std::vector<uint8_t> data(4096);
    auto taken = [&](AesImpl impl) {
        CtrState s;
        CtrInit(s, std::span<const uint8_t, 32>(key.data(), 32), std::span<const uint8_t, 16>(iv.data(), 16));
        CtrXorWith(impl, s, data.data(), data.size());
        return std::string(AesImplName(CtrLastBulkImpl()));
    };
    EXPECT_EQ(taken(AesImpl::Auto), AesImplName(AesAutoImpl()));
    for (AesImpl impl : {AesImpl::Tables, AesImpl::AesNi, AesImpl::Vaes256, AesImpl::Vaes512})
        EXPECT_EQ(taken(impl), AesImplName(AesImplAvailable(impl) ? impl : AesImpl::Tables)) << AesImplName(impl);
}

TEST(Aes, Fips197AppendixC3) {
    auto key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto plain = Hex("00112233445566778899aabbccddeeff");
    CtrState s;
    CtrInit(s, std::span<const uint8_t, 32>(key.data(), 32), std::span<const uint8_t, 16>(plain.data(), 16));
    EXPECT_EQ(Keystream(s, 16), Hex("8ea2b7ca516745bfeafc49904b496089"));
}

TEST(Aes, CavpEcbFiles) {
    int checked = 0;
    for (const char* name : {"ECBGFSbox256", "ECBKeySbox256", "ECBVarKey256", "ECBVarTxt256", "ECBMMT256"}) {
        for (auto& r : hvtest::ReadRsp(Vectors + "/ciphers/AES/ECB/" + name + ".rsp")) {
            if (!r.count("KEY")) continue;
            auto key = Hex(r["KEY"]), plain = Hex(r["PLAINTEXT"]), cipher = Hex(r["CIPHERTEXT"]);
            CtrState s;
            AesExpandKey(s, std::span<const uint8_t, 32>(key.data(), 32));
            for (size_t off = 0; off < plain.size(); off += 16) AesEncryptBlock(s, plain.data() + off);
            ASSERT_EQ(plain, cipher) << name << " COUNT " << r["COUNT"] << " " << r["section"];
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
}

TEST(Ctr, Sp800_38aF55AndRfc3686) {
    struct Case {
        std::string key, iv, plain, cipher;
    } cases[] = {{"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
                  "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
                  "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
                  "f69f2445df4f9b17ad2b417be66c3710",
                  "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c52b0930daa23de94ce87017ba2d84988d"
                  "dfc9c58db67aada613c2dd08457941a6"}};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (auto& r : hvtest::ReadRsp(Vectors + "/ciphers/AES/CTR/aes-256-ctr.txt"))
        if (r.count("KEY")) all.push_back({r["KEY"], r["IV"], r["PLAINTEXT"], r["CIPHERTEXT"]});
    ASSERT_GE(all.size(), 4u);
    for (auto& c : all) {
        auto key = Hex(c.key), iv = Hex(c.iv);
        for (AesImpl impl : Impls()) {
            auto data = Hex(c.plain);
            CtrState s;
            CtrInit(s, std::span<const uint8_t, 32>(key.data(), 32), std::span<const uint8_t, 16>(iv.data(), 16));
            CtrXorWith(impl, s, data.data(), data.size());
            EXPECT_EQ(data, Hex(c.cipher)) << c.key;
        }
    }
}

TEST(Ctr, SeekingGivesTheSameStream) {
    uint8_t key[32], nonce[16];
    for (int i = 0; i < 32; ++i) key[i] = uint8_t(i * 7 + 1);
    for (int i = 0; i < 16; ++i) nonce[i] = uint8_t(0xF0 + i);
    CtrState s;
    CtrInit(s, key, nonce);
    auto stream = Keystream(s, 40);

    std::vector<uint8_t> pieces;
    for (auto [offset, count] : {std::pair{0, 16}, {16, 16}, {32, 8}}) {
        CtrSeek(s, offset);
        auto part = Keystream(s, size_t(count));
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    EXPECT_EQ(pieces, stream);
    CtrSeek(s, 37);
    EXPECT_EQ(CtrNextByte(s), stream[37]);

    // XORing twice from the same start restores the data.
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    auto original = data;
    CtrSeek(s, 5);
    CtrXor(s, data.data(), data.size());
    EXPECT_NE(data, original);
    CtrSeek(s, 5);
    CtrXor(s, data.data(), data.size());
    EXPECT_EQ(data, original);
}

TEST(Ctr, CounterCarries) {
    uint8_t key[32] = {9};
    struct Case {
        std::string nonce, block1;
    } cases[] = {
        {"00112233445566778899aabbccdd05ff", "00112233445566778899aabbccdd0600"},
        {"ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000"},
        {"0000000000000000ffffffffffffffff", "00000000000000010000000000000000"},
    };
    for (auto& c : cases) {
        auto nonce = Hex(c.nonce), expected = Hex(c.block1);
        CtrState s;
        CtrInit(s, key, std::span<const uint8_t, 16>(nonce.data(), 16));
        Keystream(s, 17);
        EXPECT_EQ(std::vector<uint8_t>(s.k->counter, s.k->counter + 16), expected) << c.nonce;
        // Keystream block 1 is the encryption of that counter.
        uint8_t block[16];
        std::memcpy(block, expected.data(), 16);
        AesEncryptBlock(s, block);
        CtrSeek(s, 16);
        EXPECT_EQ(Keystream(s, 16), std::vector<uint8_t>(block, block + 16)) << c.nonce;
    }
}

// Random keys, nonces (many close to a carry or to the 128-bit wrap), offsets and lengths;
// byte-wise, bulk (both block functions) and OpenSSL must all agree.
TEST(Ctr, AgreesWithOpenSsl) {
    std::mt19937_64 rng(20261215);
    for (int n = 0; n < 10000; ++n) {
        uint8_t key[32], nonce[16];
        for (auto& b : key) b = uint8_t(rng());
        for (auto& b : nonce) b = uint8_t(rng());
        // A tail of FF bytes from a random start makes the counter carry across it within a
        // few blocks; all sixteen make it wrap to zero.
        const size_t from = n % 4 == 1 ? 8 + rng() % 8 : n % 4 == 2 ? rng() % 16 : 0;
        if (n % 4 != 0) {
            std::memset(nonce + from, 0xFF, 16 - from);
            nonce[15] = uint8_t(0xFF - rng() % 40);
        }
        size_t offset = (n % 10 == 0) ? size_t(rng() % (1u << 30)) : size_t(rng() % 200);
        // Lengths past 512 bytes reach the widest paths' 32-block groups, with a carry inside.
        size_t length = size_t(rng() % (n % 50 == 0 ? 20000 : n % 2 ? 1500 : 300));
        std::vector<uint8_t> data(length);
        for (auto& b : data) b = uint8_t(rng());

        // OpenSSL starts at block floor(offset/16): give it the counter for that block.
        uint8_t iv[16];
        std::memcpy(iv, nonce, 16);
        uint64_t hi = LoadBE64(iv), lo = LoadBE64(iv + 8), add = offset / 16;
        uint64_t nlo = lo + add;
        StoreBE64(iv, hi + (nlo < lo));
        StoreBE64(iv + 8, nlo);
        std::vector<uint8_t> padded(offset % 16, 0);
        padded.insert(padded.end(), data.begin(), data.end());
        auto ref = OpenSslCtr(key, iv, padded);
        std::vector<uint8_t> expected(ref.begin() + long(offset % 16), ref.end());

        CtrState s;
        CtrInit(s, key, nonce);
        CtrSeek(s, int64_t(offset));
        auto bytewise = data;
        for (auto& b : bytewise) b ^= CtrNextByte(s);
        ASSERT_EQ(bytewise, expected) << "case " << n;
        for (AesImpl impl : Impls()) {
            CtrSeek(s, int64_t(offset));
            auto bulk = data;
            // Split in two calls so that a call may start inside a block.
            size_t cut = length ? size_t(rng() % (length + 1)) : 0;
            CtrXorWith(impl, s, bulk.data(), cut);
            CtrXorWith(impl, s, bulk.data() + cut, length - cut);
            ASSERT_EQ(bulk, expected) << "case " << n << " impl " << int(impl);
            // The state after a bulk call continues the stream like CtrNextByte would.
            uint8_t next = CtrNextByte(s);
            CtrSeek(s, int64_t(offset + length));
            ASSERT_EQ(next, CtrNextByte(s)) << "case " << n;
        }
    }
}

TEST(Sha256, CavpFilesAtOnceAndBytewise) {
    int checked = 0;
    for (const char* name : {"SHA256ShortMsg", "SHA256LongMsg"}) {
        for (auto& r : hvtest::ReadRsp(Vectors + "/hashes/SHA2/" + name + ".rsp")) {
            if (!r.count("Len")) continue;
            auto msg = Hex(r["Msg"]);
            msg.resize(std::stoul(r["Len"]) / 8);
            auto expected = Hex(r["MD"]);
            auto d = Sha256(msg);
            ASSERT_EQ(std::vector<uint8_t>(d.begin(), d.end()), expected) << name << " Len " << r["Len"];
            TSha256Context c;
            Sha256Init(c);
            for (uint8_t b : msg) Sha256Update(c, &b, 1);
            Sha256Final(c);
            ASSERT_EQ(std::vector<uint8_t>(c.digest, c.digest + 32), expected) << name << " Len " << r["Len"];
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// Every split point of a message fed in two updates gives the one-shot digest, for lengths
// around the padding boundaries (55/56 bytes waiting decide one or two final compressions).
TEST(Sha256, SplitPointsAroundPaddingBoundaries) {
    for (size_t len : {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 200}) {
        std::vector<uint8_t> msg(len);
        for (size_t i = 0; i < len; ++i) msg[i] = uint8_t(i * 31 + 7);
        auto whole = Sha256(msg);
        for (size_t cut = 0; cut <= len; ++cut) {
            TSha256Context c;
            Sha256Init(c);
            Sha256Update(c, msg.data(), cut);
            Sha256Update(c, msg.data() + cut, len - cut);
            Sha256Final(c);
            ASSERT_EQ(0, std::memcmp(c.digest, whole.data(), 32)) << len << " cut " << cut;
        }
        unsigned char ref[32];
        EVP_Digest(msg.data(), msg.size(), ref, nullptr, EVP_sha256(), nullptr);
        EXPECT_EQ(0, std::memcmp(ref, whole.data(), 32)) << len;
    }
    auto abc = Sha256(std::vector<uint8_t>{'a', 'b', 'c'});
    EXPECT_EQ(std::vector<uint8_t>(abc.begin(), abc.end()),
              Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(Crc32, CheckValues) {
    EXPECT_EQ(Crc32({}), 0u);
    std::string digits = "123456789";
    EXPECT_EQ(Crc32(std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size())), 0xCBF43926u);
    std::vector<uint8_t> zeros(32, 0);
    EXPECT_EQ(Crc32(zeros), 0x190A55ADu);
}

TEST(Prng, DeterministicForAGivenPool) {
    PrngState a, b;
    PrngSeedFromTime(a, 12345678);
    PrngSeedFromTime(b, 12345678);
    // Before any re-key, the first byte keys the generator by itself.
    EXPECT_FALSE(a.keyed);
    uint8_t first = PrngNextByte(a);
    EXPECT_TRUE(a.keyed);
    PrngRekey(b);
    EXPECT_EQ(first, PrngNextByte(b));

    // Two re-keys with an unchanged pool give the same sequence.
    uint8_t x[64], y[64];
    PrngRekey(a);
    PrngFill(a, x, 64);
    PrngRekey(a);
    PrngFill(a, y, 64);
    EXPECT_EQ(0, std::memcmp(x, y, 64));

    // A stir changes what the next re-key gives.
    PrngStirByte(a, 0x5A);
    PrngRekey(a);
    PrngFill(a, y, 64);
    EXPECT_NE(0, std::memcmp(x, y, 64));
}

// PrngFill is the bulk form of PrngNextByte: the same bytes and the same state afterwards,
// however the draws are split, from an unkeyed generator too.
TEST(Prng, FillGivesTheBytesOfSingleDraws) {
    PrngState bulk, single;
    PrngSeedFromTime(bulk, 4242);
    PrngSeedFromTime(single, 4242);
    std::vector<uint8_t> got, want;
    for (size_t n : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(8192), size_t(3616), size_t(70000)}) {
        std::vector<uint8_t> chunk(n + 1, 0xEE);
        PrngFill(bulk, chunk.data(), n);
        EXPECT_EQ(chunk[n], 0xEE) << "wrote past the end for n = " << n;
        got.insert(got.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(n));
        for (size_t k = 0; k < n; ++k) want.push_back(PrngNextByte(single));
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(PrngNextByte(bulk), PrngNextByte(single));
    EXPECT_EQ(0, std::memcmp(bulk.S, single.S, 256));
}

TEST(Prng, OsEntropyMakesEveryRekeyFresh) {
    PrngState s;
    s.osEntropy = [](uint8_t* out, size_t n) {
        static uint8_t counter = 0;
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(++counter);
    };
    PrngSeedFromTime(s, 1000);
    uint8_t x[40], y[40];
    PrngRekey(s);
    PrngFill(s, x, 40);
    PrngRekey(s); // no stir in between: only the OS bytes differ
    PrngFill(s, y, 40);
    EXPECT_NE(0, std::memcmp(x, y, 40));
}

TEST(Prng, SeedFillsThePoolFromTheClockGenerator) {
    PrngState s;
    PrngSeedFromTime(s, 0);
    uint32_t seed = 0;
    for (int k = 0; k < 32; ++k) {
        seed = seed * 134775813u + 1u;
        EXPECT_EQ(s.pool[k], uint8_t(seed >> 24));
    }
    EXPECT_EQ(s.poolIndex, 0);
    for (int k = 0; k < 33; ++k) PrngStirByte(s, 1);
    EXPECT_EQ(s.poolIndex, 1);
}
