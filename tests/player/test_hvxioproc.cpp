// The decrypting media source, reached through the mmio layer as the media framework reaches
// it, on a real container and a real self-playing movie.
#include <gtest/gtest.h>

#include <cstdint>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/aesctr.h"
#include "core/cryptfile.h"
#include "core/prng.h"
#include "media/mmio.h"
#include "player/hvxioproc.h"

namespace {

using namespace hv;

class HvxSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        std::mt19937 rng(11);
        plain.resize(300000 + 13);
        for (auto& b : plain) b = uint8_t(rng());
        std::memcpy(plain.data(), "RIFF\x10\x20\x30\x00" "AVI ", 12);
        QFile f(dir->filePath("movie.avi"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(plain.data()), qint64(plain.size()));
        f.close();
        const QString stub = QStringLiteral(HV_FIXTURES_DIR "/pe/hlvntexe64.exe");
        for (const char* name : {"movie.hvx", "movie.exe"}) {
            EncryptJob job{dir->filePath("movie.avi"), dir->filePath(name),
                           QString(name).endsWith(".exe") ? stub : QString(), QByteArray(777, 'j'), "pw"};
            PrngState prng;
            PrngSeedFromTime(prng, 3);
            CurrentMovie& m = QString(name).endsWith(".exe") ? selfPlaying : container;
            ASSERT_TRUE(EncryptMovieFile(job, prng, m, {}).ok());
        }
    }
    static void TearDownTestSuite() { delete dir; }

    void SetUp() override { ASSERT_EQ(mmioInstallIOProc(HvxProcCode(), HvxIoProc, MMIO_INSTALLPROC), HvxIoProc); }
    void TearDown() override { mmioInstallIOProc(HvxProcCode(), nullptr, MMIO_REMOVEPROC); }

    static void Fill(HvxMovie& m, bool exe) {
        const CurrentMovie& c = exe ? selfPlaying : container;
        m.fileName = QFile::encodeName(dir->filePath(exe ? "movie.exe" : "movie.hvx")).toStdString();
        m.selfPlaying = exe;
        m.header = c.file;
        m.key = c.key;
    }

    static HMMIO Open(HvxMovie& movie, const char* name = "halvanto.hvx+") {
        MMIOINFO init;
        init.adwInfo[1] = reinterpret_cast<intptr_t>(&movie);
        return mmioOpen(name, &init);
    }

    static std::vector<uint8_t> ReadAt(HMMIO h, int64_t pos, int64_t n) {
        std::vector<uint8_t> out(static_cast<size_t>(n));
        EXPECT_EQ(mmioSeek(h, pos, 0), pos);
        const int64_t got = mmioRead(h, out.data(), n);
        out.resize(size_t(std::max<int64_t>(got, 0)));
        return out;
    }

    static std::vector<uint8_t> Plain(int64_t pos, int64_t n) {
        const int64_t end = std::min<int64_t>(pos + n, int64_t(plain.size()));
        return {plain.begin() + pos, plain.begin() + std::max(pos, end)};
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline std::vector<uint8_t> plain;
    static inline CurrentMovie container, selfPlaying;
};

TEST_F(HvxSourceTest, OpenNameInAnyLetterCaseOnly) {
    EXPECT_EQ(HvxProcCode(), mmioStringToFOURCC("HVX ", 0));
    HvxMovie movie;
    Fill(movie, false);
    for (const char* name : {"halvanto.hvx+", "HALVANTO.HVX+", "Halvanto.Hvx+"}) {
        HMMIO h = Open(movie, name);
        ASSERT_NE(h, nullptr) << name;
        EXPECT_EQ(mmioInfo(h)->lDiskOffset, 0);
        EXPECT_EQ(mmioClose(h), 0);
    }
    // Other names reaching the procedure, or no procedure for the extension, or no movie.
    for (const char* name : {"other.hvx+", "halvanto.hvx", "halvanto.avi+", "halvanto.hvx++"})
        EXPECT_EQ(Open(movie, name), nullptr) << name;
    EXPECT_EQ(mmioOpen("halvanto.hvx+", nullptr), nullptr);
    HvxMovie missing;
    Fill(missing, false);
    missing.fileName += ".gone";
    EXPECT_EQ(Open(missing), nullptr);
    EXPECT_EQ(missing.firstHandle(), -1);
    // A FIFO put under the container's name is refused at once, not waited on.
    ASSERT_EQ(::mkfifo(missing.fileName.c_str(), 0600), 0);
    EXPECT_EQ(Open(missing), nullptr);
    EXPECT_EQ(missing.firstHandle(), -1);
    ::unlink(missing.fileName.c_str());
}

TEST_F(HvxSourceTest, ReadsAnywhereGiveThePlainMovie) {
    for (bool exe : {false, true}) {
        SCOPED_TRACE(exe ? "self-playing" : "container");
        HvxMovie movie;
        Fill(movie, exe);
        HMMIO a = Open(movie), b = Open(movie);
        ASSERT_TRUE(a && b);
        // The first 12 bytes: the RIFF header of the plain file.
        EXPECT_EQ(ReadAt(a, 0, 12), Plain(0, 12));
        std::mt19937 rng(exe ? 5 : 6);
        const int64_t size = int64_t(plain.size());
        for (int i = 0; i < 200; ++i) {
            HMMIO h = (i % 2) ? a : b; // two opens interleaved, each with its own position
            const int64_t pos = int64_t(rng() % uint32_t(size + 10));
            const int64_t n = int64_t(rng() % 70000);
            ASSERT_EQ(ReadAt(h, pos, n), Plain(std::min(pos, size), n)) << pos << " " << n;
            EXPECT_EQ(mmioInfo(h)->lDiskOffset, std::max(pos, std::min(pos + n, size)));
        }
        // Relative seeks and sequential reads continue the stream.
        EXPECT_EQ(mmioSeek(a, 1000, 0), 1000);
        EXPECT_EQ(mmioSeek(a, -10, 1), 990);
        std::vector<uint8_t> buf(20);
        EXPECT_EQ(mmioRead(a, buf.data(), 10), 10);
        EXPECT_EQ(mmioRead(a, buf.data() + 10, 10), 10);
        EXPECT_EQ(buf, Plain(990, 20));
        // The end of the stream is the end of the movie block; no trailer byte is delivered.
        EXPECT_EQ(mmioSeek(a, 0, 2), size);
        EXPECT_EQ(mmioRead(a, buf.data(), 20), 0);
        EXPECT_EQ(mmioSeek(a, -7, 2), size - 7);
        EXPECT_EQ(mmioRead(a, buf.data(), 20), 7);
        mmioClose(a);
        mmioClose(b);
    }
}

// A movie larger than 4 GiB (its block all holes but the last 4 KiB, which hold the encryption of
// known bytes): its size and its last bytes come right, through the decrypting source and
// through the plain file procedure, so no offset is cut to 32 bits on the way.
TEST_F(HvxSourceTest, AMoviePast4GiBIsServedRightAtItsEnd) {
    const int64_t size = 5LL << 30, at = size - 4096;
    std::vector<uint8_t> tail(4096);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> encrypted = tail;
    CtrState ctr;
    CtrInit(ctr, container.key, container.file.MovieNonce);
    CtrSeek(ctr, at);
    CtrXor(ctr, encrypted.data(), encrypted.size());
    const QString big = dir->filePath("big.hvx");
    QFile::remove(big);
    ASSERT_TRUE(QFile::copy(dir->filePath("movie.hvx"), big));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(container.file.MovieOffset + size)); // sparse
    ASSERT_TRUE(f.seek(container.file.MovieOffset + at));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(encrypted.data()), qint64(encrypted.size())), 4096);
    f.close();

    HvxMovie movie;
    Fill(movie, false);
    movie.fileName = QFile::encodeName(big).toStdString();
    movie.header.MovieSize = size;
    HMMIO h = Open(movie);
    ASSERT_TRUE(h);
    EXPECT_EQ(mmioSeek(h, 0, 2), size);
    EXPECT_EQ(ReadAt(h, at, 5000), tail);
    mmioClose(h);
    HMMIO plainFile = mmioOpen(movie.fileName.c_str(), nullptr);
    ASSERT_TRUE(plainFile);
    EXPECT_EQ(ReadAt(plainFile, container.file.MovieOffset + at, 4096), encrypted);
    mmioClose(plainFile);
    QFile::remove(big);
}

TEST_F(HvxSourceTest, SeekOriginsAndRefusals) {
    HvxMovie movie;
    Fill(movie, true);
    HMMIO h = Open(movie);
    ASSERT_TRUE(h);
    EXPECT_EQ(mmioSeek(h, 500, 0), 500);
    // An unknown origin leaves the position; a seek in front of the movie block is refused.
    for (int origin : {3, -1, 7}) {
        EXPECT_EQ(mmioSeek(h, 10, origin), -1);
        EXPECT_EQ(mmioInfo(h)->lDiskOffset, 500);
    }
    EXPECT_EQ(mmioSeek(h, -1, 0), -1);
    EXPECT_EQ(mmioSeek(h, -501, 1), -1);
    EXPECT_EQ(mmioInfo(h)->lDiskOffset, 500);
    // A target beyond any file position, from every origin, is refused the same way.
    for (int origin : {0, 1, 2}) {
        for (int64_t o : {INT64_MAX, INT64_MAX - 400, INT64_MIN}) {
            EXPECT_EQ(mmioSeek(h, o, origin), -1) << origin << " " << o;
            EXPECT_EQ(mmioInfo(h)->lDiskOffset, 500);
        }
    }
    // Writes and other messages are refused, the file untouched.
    const QByteArray before = [] {
        QFile f(dir->filePath("movie.exe"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_EQ(mmioWrite(h, "xxxx", 4), -1);
    for (unsigned message : {MMIOM_WRITEFLUSH, MMIOM_RENAME, 99u}) EXPECT_EQ(mmioSendMessage(h, message, 0, 0), -1);
    mmioClose(h);
    QFile f(dir->filePath("movie.exe"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(HvxSourceTest, FirstHandleRecordsTheFirstOpenAndIsClosedOnce) {
    HvxMovie movie;
    Fill(movie, false);
    movie.resetFirstHandle();
    HMMIO a = Open(movie);
    HMMIO b = Open(movie);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(movie.firstHandle(), int(mmioInfo(a)->adwInfo[0]));
    mmioClose(b);
    EXPECT_EQ(movie.firstHandle(), int(mmioInfo(a)->adwInfo[0]));
    mmioClose(a); // the first open's close forgets it: the player closes nothing more
    EXPECT_EQ(movie.firstHandle(), -1);
    movie.closeFirstHandle();

    // Closed by the player while its open still holds it: the open's close does not close the
    // number again (by then it may belong to another file).
    HMMIO c = Open(movie);
    const int fd = int(mmioInfo(c)->adwInfo[0]);
    movie.closeFirstHandle();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    const int reuse = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(reuse, fd);
    mmioClose(c);
    EXPECT_NE(fcntl(reuse, F_GETFD), -1);
    ::close(reuse);
}

TEST_F(HvxSourceTest, ForgettingTheKeyOverwritesEveryCopy) {
    HvxMovie movie;
    Fill(movie, false);
    HMMIO a = Open(movie), b = Open(movie);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(ReadAt(a, 0, 4096), Plain(0, 4096));
    mmioClose(b);
    movie.forgetKey();
    EXPECT_EQ(movie.key, MovieKey{});
    // The open that is still open had a keystream of its own: it no longer yields the movie.
    const std::vector<uint8_t> after = ReadAt(a, 0, 4096);
    ASSERT_EQ(after.size(), 4096u);
    EXPECT_NE(after, Plain(0, 4096));
    mmioClose(a);
}

TEST(MmioTest, ProcedureTableAndPlainFiles) {
    EXPECT_EQ(mmioStringToFOURCC("hvx", MMIO_TOUPPER), mmioStringToFOURCC("HVX", 0));
    EXPECT_EQ(mmioStringToFOURCC("AVI", 0), FOURCC('A') | FOURCC('V') << 8 | FOURCC('I') << 16 | FOURCC(' ') << 24);
    const FOURCC code = mmioStringToFOURCC("TST", 0);
    EXPECT_EQ(mmioInstallIOProc(code, nullptr, MMIO_FINDPROC), nullptr);
    ASSERT_EQ(mmioInstallIOProc(code, HvxIoProc, MMIO_INSTALLPROC), HvxIoProc);
    EXPECT_EQ(mmioInstallIOProc(code, nullptr, MMIO_FINDPROC), HvxIoProc);
    EXPECT_EQ(mmioInstallIOProc(code, nullptr, MMIO_REMOVEPROC), HvxIoProc);
    EXPECT_EQ(mmioInstallIOProc(code, nullptr, MMIO_REMOVEPROC), nullptr);

    // A name without "+" is an ordinary file, read-only.
    QTemporaryDir dir;
    QFile f(dir.filePath("plain.avi"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    f.close();
    HMMIO h = mmioOpen(QFile::encodeName(f.fileName()).constData(), nullptr);
    ASSERT_NE(h, nullptr);
    char buf[4] = {};
    EXPECT_EQ(mmioSeek(h, -3, 2), 7);
    EXPECT_EQ(mmioRead(h, buf, 4), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(mmioWrite(h, "x", 1), -1);
    EXPECT_EQ(mmioClose(h), 0);
    EXPECT_EQ(mmioOpen(QFile::encodeName(dir.filePath("none.avi")).constData(), nullptr), nullptr);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.avi")).constData(), 0600), 0);
    EXPECT_EQ(mmioOpen(QFile::encodeName(dir.filePath("fifo.avi")).constData(), nullptr), nullptr);
}

} // namespace
