// The decrypting media source against the plain file, in the same run:
//  - reading through the mmio layer: an encrypted movie block against a plain file;
//  - opening a movie to its first frame, and an exact seek to a random position, encrypted
//    (through the media source) against plain (the file itself).
//  - the same two for a large H.264 MP4 as ffmpeg and phones write it, its index (moov) after
//    the 2 GB of pictures ($BENCH_MP4_MB, default 2048), so that opening it reads the file's
//    end first.
// The movies are made at start with the ffmpeg command-line tool in $BENCH_DIR (default
// /var/tmp) and removed at the end; the MP4 only when one of its benchmarks runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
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
    QString plain, container, data, dataContainer, mp4;
    HvxMovie movie, dataMovie, mp4Movie;
    bool mp4Made = false;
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

// The large MP4 and its container, made once by the first benchmark that needs them: 20 s of
// noisy pictures at a fixed quantiser (a high rate), copied over and over into one file as long
// as the size asks, its index written at the end as ffmpeg does by default.
bool MakeMp4() {
    if (movies->mp4Made) return !movies->mp4.isEmpty();
    movies->mp4Made = true;
    const QString part = movies->dir->path() + "/part.mp4", mp4 = movies->dir->path() + "/big.mp4";
    const int asked = qEnvironmentVariableIntValue("BENCH_MP4_MB");
    const QString size = QString::number(asked > 0 ? asked : 2048) + "M";
    const QString source = "testsrc2=size=1280x720:rate=25,noise=alls=30:allf=t";
    const QStringList encode = {"-f",       "lavfi",     "-i",  source, "-t",  "20", "-c:v", "libx264",
                                "-preset", "ultrafast", "-qp", "8",    "-g", "50", part};
    const QStringList repeat = {"-stream_loop", "-1", "-i", part, "-c", "copy", "-fs", size, mp4};
    for (const QStringList& arguments : {encode, repeat}) {
        QProcess ff;
        ff.start("ffmpeg", QStringList{"-loglevel", "error", "-y"} + arguments);
        if (!ff.waitForFinished(-1) || ff.exitCode() != 0) return false;
    }
    QFile::remove(part);
    if (!Encrypt(mp4, movies->dir->path() + "/big.hvx", movies->mp4Movie)) return false;
    movies->mp4 = mp4;
    std::fprintf(stderr, "big.mp4: %lld bytes\n", static_cast<long long>(QFileInfo(mp4).size()));
    return true;
}

enum class Movie { Avi, Mp4 };

bool Configure(MediaPlayer& player, bool encrypted, Movie kind = Movie::Avi) {
    if (kind == Movie::Mp4 && !MakeMp4()) return false;
    if (encrypted) {
        player.setDeviceType(MediaPlayer::DeviceType::AVIVideo);
        player.setFileName(QString::fromLatin1(HvxOpenName));
        player.setSourceContext(reinterpret_cast<intptr_t>(kind == Movie::Mp4 ? &movies->mp4Movie : &movies->movie));
    } else {
        player.setDeviceType(MediaPlayer::DeviceType::AutoSelect);
        player.setFileName(kind == Movie::Mp4 ? movies->mp4 : movies->plain);
    }
    return true;
}

void OpenToFirstFrame(benchmark::State& state, bool encrypted, Movie kind = Movie::Avi) {
    QWidget panel;
    MediaPlayer player;
    player.setDisplay(&panel);
    if (!Configure(player, encrypted, kind)) return state.SkipWithError("could not make the movie");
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
void RandomSeek(benchmark::State& state, bool encrypted, Movie kind = Movie::Avi) {
    QWidget panel;
    MediaPlayer player;
    player.setDisplay(&panel);
    if (!Configure(player, encrypted, kind)) return state.SkipWithError("could not make the movie");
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

void BM_OpenPlainMp4(benchmark::State& state) { OpenToFirstFrame(state, false, Movie::Mp4); }
void BM_OpenEncryptedMp4(benchmark::State& state) { OpenToFirstFrame(state, true, Movie::Mp4); }
void BM_SeekPlainMp4(benchmark::State& state) { RandomSeek(state, false, Movie::Mp4); }
void BM_SeekEncryptedMp4(benchmark::State& state) { RandomSeek(state, true, Movie::Mp4); }

BENCHMARK(BM_ReadPlainFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMediaSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPlain)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OpenEncrypted)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_SeekPlain)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_SeekEncrypted)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OpenPlainMp4)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OpenEncryptedMp4)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_SeekPlainMp4)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_SeekEncryptedMp4)->Unit(benchmark::kMillisecond)->MinTime(3);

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
