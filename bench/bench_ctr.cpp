// Counter-mode XOR throughput on 8 KiB and 64 KiB buffers: each of our block functions, and the
// one chosen automatically, against OpenSSL's AES-256-CTR, in one run. Compare the
// bytes_per_second columns: rates from wall-clock time (UseRealTime), as a user waits for them.
// The CPU time of this thread is not that on a loaded machine: it leaves out the time the
// thread waited for a core, and the rate from it came out up to twice the wall-clock one.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "core/aesctr.h"

namespace {

const uint8_t Key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t Nonce[16] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                           0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

void Ours(benchmark::State& state, hv::AesImpl impl) {
    if (!hv::AesImplAvailable(impl)) {
        state.SkipWithError("this CPU lacks these instructions");
        return;
    }
    const size_t size = size_t(state.range(0));
    std::vector<uint8_t> buf(size, 0x5A);
    hv::CtrState s;
    hv::CtrInit(s, Key, Nonce);
    for (auto _ : state) {
        hv::CtrXorWith(impl, s, buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_CtrXor_Auto(benchmark::State& state) { Ours(state, hv::AesImpl::Auto); }
void BM_CtrXor_Vaes512(benchmark::State& state) { Ours(state, hv::AesImpl::Vaes512); }
void BM_CtrXor_Vaes256(benchmark::State& state) { Ours(state, hv::AesImpl::Vaes256); }
void BM_CtrXor_AesNi(benchmark::State& state) { Ours(state, hv::AesImpl::AesNi); }
void BM_CtrXor_Tables(benchmark::State& state) { Ours(state, hv::AesImpl::Tables); }

void BM_OpenSSL_Aes256Ctr(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    std::vector<uint8_t> buf(size, 0x5A);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, Key, Nonce);
    int len = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, buf.data(), &len, buf.data(), int(buf.size()));
        benchmark::DoNotOptimize(buf.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// One keystream byte at a time, as a byte-wise reader would use it.
void BM_CtrNextByte(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    std::vector<uint8_t> buf(size, 0x5A);
    hv::CtrState s;
    hv::CtrInit(s, Key, Nonce);
    for (auto _ : state) {
        for (auto& b : buf) b ^= hv::CtrNextByte(s);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

} // namespace

BENCHMARK(BM_OpenSSL_Aes256Ctr)->Arg(8192)->Arg(65536)->UseRealTime();
BENCHMARK(BM_CtrXor_Auto)->Arg(8192)->Arg(65536)->UseRealTime();
BENCHMARK(BM_CtrXor_Vaes512)->Arg(8192)->Arg(65536)->UseRealTime();
BENCHMARK(BM_CtrXor_Vaes256)->Arg(8192)->Arg(65536)->UseRealTime();
BENCHMARK(BM_CtrXor_AesNi)->Arg(8192)->Arg(65536)->UseRealTime();
BENCHMARK(BM_CtrXor_Tables)->Arg(8192)->UseRealTime();
BENCHMARK(BM_CtrNextByte)->Arg(8192)->UseRealTime();
BENCHMARK_MAIN();
