// The decrypting media source against the plain file, in the same run:
//  - reading through the mmio layer: an encrypted movie block against a plain file;
//  - opening a movie to its first frame, and an exact seek to a random position, encrypted
//    (through the media source) against plain (the file itself).
// The movies are made at start with the ffmpeg command-line tool in $BENCH_DIR (default
// /var/tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <random>
#include <vector>

#include "core/cryptfile.h"
#include "core/prng.h"
#include "media/mediaplayer.h"
#include "media/mmio.h"
#include "player/hvxioproc.h"

using namespace hv;

namespace {

struct Movies {
    std::unique_ptr<QTemporaryDir> dir;
    QString plain, container, data, dataContainer;
    HvxMovie movie, dataMovie;
};

Movies* movies = nullptr;

bool Encrypt(const QString& in, const QString& out, HvxMovie& target) {
    EncryptJob job{in, out, {}, {}, "benchmark"};
    PrngState prng;
    PrngSeedFromTime(prng, 1);
    CurrentMovie m;
    if (!EncryptMovieFile(job, prng, m, {}).ok()) return false;
    target.fileName = QFile::encodeName(out).toStdString();
    target.header = m.file;
    target.key = m.key;
    return true;
}

bool Make() {
    movies = new Movies;
    movies->dir = std::make_unique<QTemporaryDir>(qEnvironmentVariable("BENCH_DIR", "/var/tmp") + "/hvmedia.XXXXXX");
    const QString d = movies->dir->path();
    movies->plain = d + "/movie.avi";
    movies->data = d + "/data.bin";
    QProcess ff;
    ff.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "60",
                        "-c:v", "mpeg4", "-q:v", "4", "-g", "50", movies->plain});
    if (!ff.waitForFinished(300000) || ff.exitCode() != 0) return false;
    QFile data(movies->data);
    if (!data.open(QIODevice::WriteOnly)) return false;
    std::vector<char> chunk(1 << 20, 'x');
    for (int i = 0; i < 256; ++i) data.write(chunk.data(), qint64(chunk.size()));
    data.close();
    return Encrypt(movies->plain, d + "/movie.hvx", movies->movie) &&
           Encrypt(movies->data, d + "/data.hvx", movies->dataMovie);
}

// Reads the whole stream in 1 MiB requests through the mmio layer.
void ReadStream(benchmark::State& state, bool encrypted) {
    std::vector<uint8_t> buffer(1 << 20);
    int64_t total = 0;
    for (auto _ : state) {
        MMIOINFO init;
        init.adwInfo[1] = reinterpret_cast<intptr_t>(&movies->dataMovie);
        const QByteArray plainName = QFile::encodeName(movies->data);
        HMMIO h = mmioOpen(encrypted ? HvxOpenName : plainName.constData(), &init);
        if (!h) {
            state.SkipWithError("open failed");
            return;
        }
        int64_t got;
        while ((got = mmioRead(h, buffer.data(), int64_t(buffer.size()))) > 0) total += got;
        mmioClose(h);
    }
    state.SetBytesProcessed(total);
}
void BM_ReadPlainFile(benchmark::State& state) { ReadStream(state, false); }
void BM_ReadMediaSource(benchmark::State& state) { ReadStream(state, true); }

void Configure(MediaPlayer& player, bool encrypted) {
    if (encrypted) {
        player.setDeviceType(MediaPlayer::DeviceType::AVIVideo);
        player.setFileName(QString::fromLatin1(HvxOpenName));
        player.setSourceContext(reinterpret_cast<intptr_t>(&movies->movie));
    } else {
        player.setDeviceType(MediaPlayer::DeviceType::AutoSelect);
        player.setFileName(movies->plain);
    }
}

void OpenToFirstFrame(benchmark::State& state, bool encrypted) {
    QWidget panel;
    MediaPlayer player;
    player.setDisplay(&panel);
    Configure(player, encrypted);
    for (auto _ : state) {
        if (!player.open()) {
            state.SkipWithError(qPrintable(player.errorText()));
            return;
        }
        state.PauseTiming();
        player.close();
        state.ResumeTiming();
    }
}
void BM_OpenPlain(benchmark::State& state) { OpenToFirstFrame(state, false); }
void BM_OpenEncrypted(benchmark::State& state) { OpenToFirstFrame(state, true); }

// An exact seek to a random position, timed until the player stands there.
void RandomSeek(benchmark::State& state, bool encrypted) {
    QWidget panel;
    MediaPlayer player;
    player.setDisplay(&panel);
    Configure(player, encrypted);
    if (!player.open()) {
        state.SkipWithError(qPrintable(player.errorText()));
        return;
    }
    std::mt19937 rng(42); // the same positions for both
    const int64_t length = player.length();
    for (auto _ : state) {
        const int64_t target = int64_t(rng() % uint32_t(length - 1000)) / 40 * 40;
        player.setPosition(target);
        QElapsedTimer guard;
        guard.start();
        while (std::abs(player.position() - target) > 20 && guard.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    player.close();
}
void BM_SeekPlain(benchmark::State& state) { RandomSeek(state, false); }
void BM_SeekEncrypted(benchmark::State& state) { RandomSeek(state, true); }

BENCHMARK(BM_ReadPlainFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMediaSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPlain)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OpenEncrypted)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_SeekPlain)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_SeekEncrypted)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HALVANTO_MPV_AO", "null");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!Make()) {
        std::fprintf(stderr, "could not make the test movies\n");
        return 1;
    }
    mmioInstallIOProc(HvxProcCode(), HvxIoProc, MMIO_INSTALLPROC);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete movies;
    return 0;
}
