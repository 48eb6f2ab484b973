// The encrypt/decrypt loop alone, page cache to page cache: XorCopy (read, keystream XOR and
// write overlapped on two threads) against a plain read/write copy with the same chunk size,
// both from a file already in the page cache to a new file, without syncing to the disk.
// Compare the bytes_per_second columns. HV_BENCH_MIB sets the file size (default 256).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <vector>

#include "core/aesctr.h"
#include "core/container.h"

namespace {

struct Files {
    QTemporaryDir dir{QStringLiteral("/var/tmp/hvxorcopy-XXXXXX")};
    QString in = dir.filePath(QStringLiteral("in.bin")), out = dir.filePath(QStringLiteral("out.bin"));
    int64_t size = 0;
    Files() {
        const char* mib = std::getenv("HV_BENCH_MIB");
        size = int64_t(mib ? std::atoi(mib) : 256) << 20;
        QFile f(in);
        f.open(QIODevice::WriteOnly);
        std::mt19937_64 rng(1);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (auto& c : chunk) c = char(rng());
        for (int64_t done = 0; done < size; done += chunk.size()) f.write(chunk);
    }
};

Files& Shared() {
    static Files files;
    return files;
}

void BM_PlainCopy(benchmark::State& state) {
    Files& f = Shared();
    std::vector<char> buf(hv::ChunkSize);
    for (auto _ : state) {
        QFile in(f.in), out(f.out);
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (qint64 got; (got = in.read(buf.data(), qint64(buf.size()))) > 0;) out.write(buf.data(), got);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
}

void BM_XorCopy(benchmark::State& state) {
    Files& f = Shared();
    const uint8_t key[32] = {1, 2, 3}, nonce[16] = {4, 5, 6};
    for (auto _ : state) {
        QFile in(f.in), out(f.out);
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        hv::CtrState ctr;
        hv::CtrInit(ctr, key, nonce);
        if (hv::XorCopy(in, out, f.size, ctr, {}) != hv::WriteOutcome::Done) state.SkipWithError("XorCopy failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
}

} // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XorCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
