// Container writer, header reader and the encrypt/decrypt loops on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "core/container.h"
#include "core/cryptfile.h"
#include "core/filesource.h"
#include "core/prng.h"
#include "core/thumbnail.h"
#include "core/versioninfo.h"
#include "filebytes.h"
#include "smaps.h"

using namespace hv;

namespace {

struct RecordingSink : MessageSink {
    QStringList messages;
    void error(const QString& text) override { messages << text; }
};

// The calling thread's vector registers, byte for byte, as a core dump of the thread shows them
// (zmm0-31, ymm0-15 or xmm0-15, the widest the CPU has).
#if defined(__x86_64__)
__attribute__((noinline, target("avx512f"))) void StoreZmm(uint8_t* out) {
    __asm__ __volatile__(
        "vmovdqu64 %%zmm0, 0(%0)\n\tvmovdqu64 %%zmm1, 64(%0)\n\tvmovdqu64 %%zmm2, 128(%0)\n\tvmovdqu64 %%zmm3, "
        "192(%0)\n\tvmovdqu64 %%zmm4, 256(%0)\n\tvmovdqu64 %%zmm5, 320(%0)\n\tvmovdqu64 %%zmm6, 384(%0)\n\tvmovdqu64 "
        "%%zmm7, 448(%0)\n\tvmovdqu64 %%zmm8, 512(%0)\n\tvmovdqu64 %%zmm9, 576(%0)\n\tvmovdqu64 %%zmm10, "
        "640(%0)\n\tvmovdqu64 %%zmm11, 704(%0)\n\tvmovdqu64 %%zmm12, 768(%0)\n\tvmovdqu64 %%zmm13, "
        "832(%0)\n\tvmovdqu64 %%zmm14, 896(%0)\n\tvmovdqu64 %%zmm15, 960(%0)\n\tvmovdqu64 %%zmm16, "
        "1024(%0)\n\tvmovdqu64 %%zmm17, 1088(%0)\n\tvmovdqu64 %%zmm18, 1152(%0)\n\tvmovdqu64 %%zmm19, "
        "1216(%0)\n\tvmovdqu64 %%zmm20, 1280(%0)\n\tvmovdqu64 %%zmm21, 1344(%0)\n\tvmovdqu64 %%zmm22, "
        "1408(%0)\n\tvmovdqu64 %%zmm23, 1472(%0)\n\tvmovdqu64 %%zmm24, 1536(%0)\n\tvmovdqu64 %%zmm25, "
        "1600(%0)\n\tvmovdqu64 %%zmm26, 1664(%0)\n\tvmovdqu64 %%zmm27, 1728(%0)\n\tvmovdqu64 %%zmm28, "
        "1792(%0)\n\tvmovdqu64 %%zmm29, 1856(%0)\n\tvmovdqu64 %%zmm30, 1920(%0)\n\tvmovdqu64 %%zmm31, 1984(%0)"
        :
        : "r"(out)
        : "memory");
}
__attribute__((noinline, target("avx"))) void StoreYmm(uint8_t* out) {
    __asm__ __volatile__("vmovdqu %%ymm0, 0(%0)\n\tvmovdqu %%ymm1, 32(%0)\n\tvmovdqu %%ymm2, 64(%0)\n\tvmovdqu %%ymm3, "
                         "96(%0)\n\tvmovdqu %%ymm4, 128(%0)\n\tvmovdqu %%ymm5, 160(%0)\n\tvmovdqu %%ymm6, "
                         "192(%0)\n\tvmovdqu %%ymm7, 224(%0)\n\tvmovdqu %%ymm8, 256(%0)\n\tvmovdqu %%ymm9, "
                         "288(%0)\n\tvmovdqu %%ymm10, 320(%0)\n\tvmovdqu %%ymm11, 352(%0)\n\tvmovdqu %%ymm12, "
                         "384(%0)\n\tvmovdqu %%ymm13, 416(%0)\n\tvmovdqu %%ymm14, 448(%0)\n\tvmovdqu %%ymm15, 480(%0)"
                         :
                         : "r"(out)
                         : "memory");
}
__attribute__((noinline)) void StoreXmm(uint8_t* out) {
    __asm__ __volatile__(
        "movdqu %%xmm0, 0(%0)\n\tmovdqu %%xmm1, 16(%0)\n\tmovdqu %%xmm2, 32(%0)\n\tmovdqu %%xmm3, 48(%0)\n\tmovdqu "
        "%%xmm4, 64(%0)\n\tmovdqu %%xmm5, 80(%0)\n\tmovdqu %%xmm6, 96(%0)\n\tmovdqu %%xmm7, 112(%0)\n\tmovdqu %%xmm8, "
        "128(%0)\n\tmovdqu %%xmm9, 144(%0)\n\tmovdqu %%xmm10, 160(%0)\n\tmovdqu %%xmm11, 176(%0)\n\tmovdqu %%xmm12, "
        "192(%0)\n\tmovdqu %%xmm13, 208(%0)\n\tmovdqu %%xmm14, 224(%0)\n\tmovdqu %%xmm15, 240(%0)"
        :
        : "r"(out)
        : "memory");
}
#endif

// Stores them into out (32 * 64 bytes), which is allocated beforehand: filling a new buffer
// would itself go through vector registers.
void StoreVectorRegisters(uint8_t* out) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f"))
        StoreZmm(out);
    else if (__builtin_cpu_supports("avx"))
        StoreYmm(out);
    else
        StoreXmm(out);
#endif
}

QByteArray RandomBytes(qsizetype n, uint32_t seed) {
    std::mt19937 rng(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (auto& c : b) c = char(rng());
    return b;
}

class ContainerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    PrngState prng;
    QString Path(const QString& name) const { return dir.filePath(name); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prng.osEntropy = [](uint8_t* out, size_t n) {
            static std::mt19937 rng(7);
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(rng());
        };
        PrngSeed(prng);
    }

    // Encrypts `movie` with `thumb` into `out`; stub non-empty makes a self-playing movie.
    CryptResult Encrypt(const QByteArray& movie, const QByteArray& thumb, const QString& out,
                        const QByteArray& stub = {}, CurrentMovie* state = nullptr, const CryptCallbacks& cb = {},
                        const OutputRules& rules = {}) {
        WriteAll(Path("movie.avi"), movie);
        EncryptJob job;
        job.source = Path("movie.avi");
        job.output = out;
        job.thumbnail = thumb;
        job.password = "pass\xE4word"; // "passäword" in Windows-1252
        if (!stub.isEmpty()) {
            WriteAll(Path("Runshell.dat"), stub);
            job.stub = Path("Runshell.dat");
        }
        CurrentMovie local;
        return EncryptMovieFile(job, prng, state ? *state : local, cb, rules);
    }

    bool Unlock(const QString& path, CurrentMovie& movie, RecordingSink& sink, std::string password = "pass\xE4word") {
        return ReadMovieHeaders(path, HasExeExtension(path), movie, sink) && TryPassword(movie, password);
    }
};

} // namespace

TEST_F(ContainerTest, LayoutOfPlainAndSelfPlayingRoundTrips) {
    const QByteArray stub = RandomBytes(3000, 1), thumb = RandomBytes(777, 2);
    for (qsizetype m : {qsizetype(0), qsizetype(1), qsizetype(16383), qsizetype(16384), qsizetype(16385),
                        qsizetype(ChunkSize) * 2 + 5}) {
        QByteArray movie = RandomBytes(m, uint32_t(m));
        for (bool selfPlaying : {false, true}) {
            QString out = Path(selfPlaying ? "out.exe" : "out.hvx");
            CurrentMovie written;
            ASSERT_TRUE(Encrypt(movie, thumb, out, selfPlaying ? stub : QByteArray(), &written, {}, {{}, true}).ok());
            QByteArray file = ReadAll(out);
            const int64_t s = selfPlaying ? stub.size() : 0;
            ASSERT_EQ(file.size(), s + 80 + thumb.size() + m + (selfPlaying ? 4 : 0)) << m;
            EXPECT_EQ(written.file.ThumbOffset, s + 80);
            EXPECT_EQ(written.file.MovieOffset, s + 80 + thumb.size());
            EXPECT_EQ(written.file.MovieSize, m);
            if (selfPlaying) {
                EXPECT_EQ(file.left(stub.size()), stub);
                EXPECT_EQ(LoadLE32(reinterpret_cast<const uint8_t*>(file.constData() + file.size() - 4)), uint32_t(s));
            }

            CurrentMovie read;
            RecordingSink sink;
            ASSERT_TRUE(Unlock(out, read, sink)) << sink.messages.join("|").toStdString();
            EXPECT_EQ(read.key, written.key);
            EXPECT_EQ(read.id.Method, 0);
            EXPECT_EQ(read.id.Version, 110);
            ASSERT_TRUE(DecryptMovieFile(out, Path("back.avi"), read, {}, {{}, true}).ok());
            EXPECT_EQ(ReadAll(Path("back.avi")), movie) << m << " " << selfPlaying;

            // The thumbnail block decrypts with its own nonce from keystream position 0.
            QByteArray block = file.mid(qsizetype(read.file.ThumbOffset), read.file.ThumbSize);
            CtrState ctr;
            CtrInit(ctr, read.key, read.file.ThumbNonce);
            CtrXor(ctr, reinterpret_cast<uint8_t*>(block.data()), size_t(block.size()));
            EXPECT_EQ(block, thumb);
        }
    }
}

TEST_F(ContainerTest, FreshSaltAndNoncesForEveryContainer) {
    QByteArray movie = RandomBytes(5000, 3), thumb = RandomBytes(100, 4);
    CurrentMovie a, b;
    ASSERT_TRUE(Encrypt(movie, thumb, Path("a.hvx"), {}, &a).ok());
    ASSERT_TRUE(Encrypt(movie, thumb, Path("b.hvx"), {}, &b).ok());
    EXPECT_EQ(a.file.ThumbSize, b.file.ThumbSize);
    EXPECT_EQ(a.file.MovieOffset, b.file.MovieOffset);
    EXPECT_NE(a.file.Salt, b.file.Salt);
    EXPECT_NE(a.file.Verifier, b.file.Verifier);
    EXPECT_NE(a.file.ThumbNonce, b.file.ThumbNonce);
    EXPECT_NE(a.file.MovieNonce, b.file.MovieNonce);
    EXPECT_NE(ReadAll(Path("a.hvx")).mid(80), ReadAll(Path("b.hvx")).mid(80));
}

TEST(Keys, ShortKeyMethodAndVerifier) {
    const uint8_t salt[8] = {0, 1, 2, 3, 0xFE, 0, 0xFF, 9};
    const auto derive = [&](const char* password, uint8_t method) {
        SecureMovieKey key;
        DeriveMovieKey(password, salt, method, key);
        return MovieKey(key);
    };
    MovieKey shortKey = derive("Password", MethodShortKey);
    for (int i = 4; i < 32; ++i) EXPECT_EQ(shortKey[size_t(i)], 0) << i;
    EXPECT_EQ(shortKey, derive("Password", MethodShortKey));
    EXPECT_NE(shortKey, derive("password", MethodShortKey));
    EXPECT_NE(derive("Password", MethodFullKey), derive("Password ", MethodFullKey));
    // The verifier is the XOR of the eight little-endian words of SHA-256(key): of 32 zero bytes
    // that digest is 66687aad f862bd77 6c8fc18b 8e9f8e20 08971485 6ee233b3 902a591d 0d5f2925.
    MovieKey zero{};
    EXPECT_EQ(PasswordVerifier(zero), 0xad7a6866u ^ 0x77bd62f8u ^ 0x8bc18f6cu ^ 0x208e9f8eu ^ 0x85149708u ^
                                          0xb333e26eu ^ 0x1d592a90u ^ 0x25295f0du);
}

// Every cut of the 80 header bytes and of the trailer, and every single-bit flip in them, ends
// in one of the reader's messages or opens; never anything else.
TEST_F(ContainerTest, DamagedHeadersGiveTheirMessages) {
    QByteArray stub = RandomBytes(500, 5);
    ASSERT_TRUE(Encrypt(RandomBytes(1000, 6), RandomBytes(50, 7), Path("good.exe"), stub).ok());
    ASSERT_TRUE(Encrypt(RandomBytes(1000, 6), RandomBytes(50, 7), Path("good.hvx")).ok());
    const QStringList prefixes = {"Error reading ID Header in ",         "Invalid header found in ",
                                  "Unknown encryption method found in ", "This file requires version ",
                                  "Error reading File Header in ",       "Incomplete or damaged movie found in "};
    auto check = [&](const QByteArray& bytes, const QString& name) {
        QString path = Path(name);
        WriteAll(path, bytes);
        CurrentMovie movie;
        RecordingSink sink;
        bool ok = ReadMovieHeaders(path, HasExeExtension(path), movie, sink);
        if (ok) return;
        ASSERT_EQ(sink.messages.size(), 1);
        const QString& m = sink.messages[0];
        ASSERT_TRUE(std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return m.startsWith(p); }))
            << m.toStdString();
    };
    for (const char* name : {"good.hvx", "good.exe"}) {
        QByteArray good = ReadAll(Path(name));
        const bool exe = QString(name).endsWith(".exe");
        const qsizetype start = exe ? stub.size() : 0;
        for (qsizetype cut = 0; cut <= 80; ++cut) check(good.left(start + cut), exe ? "cut.exe" : "cut.hvx");
        for (qsizetype cut = 1; exe && cut <= 4; ++cut) check(good.left(good.size() - cut), "cutend.exe");
        for (int bit = 0; bit < 80 * 8; ++bit) {
            QByteArray b = good;
            b[start + bit / 8] = char(b[start + bit / 8] ^ (1 << (bit % 8)));
            check(b, exe ? "flip.exe" : "flip.hvx");
        }
        for (int bit = 0; exe && bit < 32; ++bit) {
            QByteArray b = good;
            b[b.size() - 4 + bit / 8] = char(b[b.size() - 4 + bit / 8] ^ (1 << (bit % 8)));
            check(b, "trailer.exe");
        }
    }
}

TEST_F(ContainerTest, HeaderChecksInOrderWithExactMessages) {
    ASSERT_TRUE(Encrypt(RandomBytes(100, 8), {}, Path("good.hvx")).ok());
    const QByteArray good = ReadAll(Path("good.hvx"));
    auto patched = [&](int offset, QByteArray bytes) {
        QByteArray b = good;
        b.replace(offset, bytes.size(), bytes);
        return b;
    };
    QByteArray exe = RandomBytes(64, 9) + good;
    exe.append("\x00\x10\x00\x00", 4); // trailer 4096: past the end
    struct Case {
        std::string name;
        QByteArray bytes;
        QString message; // empty: opens
    };
    std::vector<Case> cases = {
        {"short.hvx", good.left(5), "Error reading ID Header in "},
        {"magic.hvx", patched(0, "HLVNt"), "Invalid header found in "},
        {"method2.hvx", patched(5, QByteArray(1, 2)), "Unknown encryption method found in "},
        {"method1.hvx", patched(5, QByteArray(1, 1)), ""},
        {"v111.hvx", patched(6, QByteArray("\x6f\x00", 2)), "This file requires version 1.11 or later"},
        {"v125.hvx", patched(6, QByteArray("\x7d\x00", 2)), "This file requires version 1.25 or later"},
        {"v100.hvx", patched(6, QByteArray("\x64\x00", 2)), ""},
        {"bad-magic-and-method.hvx", patched(0, "XLVNT\x09"), "Invalid header found in "},
        {"fileheader.hvx", good.left(8 + 40), "Error reading File Header in "},
        {"pastend.exe", exe, "Error reading ID Header in "},
        {"cutmovie.hvx", good.left(good.size() - 1), "Incomplete or damaged movie found in "},
        {"negthumb.hvx", patched(8 + 28, QByteArray("\xff\xff\xff\xff", 4)), "Incomplete or damaged movie found in "},
        {"hugemovie.hvx", patched(8 + 56, QByteArray("\0\0\0\0\0\0\0\x40", 8)),
         "Incomplete or damaged movie found in "},
        // Offset and size each near 2^62: their sum overflows a signed 64-bit bound.
        {"overflow.hvx", patched(8 + 56, QByteArray("\0\0\0\0\0\0\0\x40\0\0\0\0\0\0\0\x40", 16)),
         "Incomplete or damaged movie found in "},
        // The movie block where it belongs, its size just under 2^63: the end it claims lies past
        // every 64-bit bound.
        {"hugesize.hvx", patched(8 + 56, QByteArray("\xf0\xff\xff\xff\xff\xff\xff\x7f", 8)),
         "Incomplete or damaged movie found in "},
    };
    // A self-playing movie whose movie block is 1 to 4 bytes short, its trailer intact: the
    // trailer's own 4 bytes are not movie.
    ASSERT_TRUE(Encrypt(RandomBytes(1000, 6), RandomBytes(50, 7), Path("whole.exe"), RandomBytes(64, 9)).ok());
    const QByteArray whole = ReadAll(Path("whole.exe"));
    for (int n = 1; n <= 4; ++n)
        cases.push_back({"cutmovie" + std::to_string(n) + ".exe", whole.left(whole.size() - 4 - n) + whole.right(4),
                         "Incomplete or damaged movie found in "});
    for (auto& c : cases) {
        QString path = Path(QString::fromStdString(c.name));
        WriteAll(path, c.bytes);
        CurrentMovie movie;
        RecordingSink sink;
        bool ok = ReadMovieHeaders(path, HasExeExtension(path), movie, sink);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(ok) << c.name;
            continue;
        }
        ASSERT_EQ(sink.messages.size(), 1) << c.name;
        QString expected = c.message.startsWith("This file") ? c.message : c.message + QDir::toNativeSeparators(path);
        EXPECT_EQ(sink.messages[0], expected) << c.name;
    }
    CurrentMovie movie;
    RecordingSink sink;
    EXPECT_FALSE(ReadMovieHeaders(Path("missing.hvx"), false, movie, sink));
    EXPECT_EQ(sink.messages.value(0), "Error opening " + Path("missing.hvx"));
}

// Any range of the movie block reads as the same bytes as the whole block; nothing past it.
TEST_F(ContainerTest, MovieReaderServesAnyRangeAndStopsAtTheBlockEnd) {
    QByteArray movie = RandomBytes(100000, 10);
    ASSERT_TRUE(Encrypt(movie, RandomBytes(33, 11), Path("m.exe"), RandomBytes(1000, 12)).ok());
    CurrentMovie cur;
    RecordingSink sink;
    ASSERT_TRUE(Unlock(Path("m.exe"), cur, sink));
    FileSource file(Path("m.exe"));
    ASSERT_TRUE(file.open());
    MovieReader reader(file, cur);
    EXPECT_EQ(reader.size(), movie.size());
    std::mt19937 rng(13);
    for (int n = 0; n < 300; ++n) {
        int64_t pos = rng() % (movie.size() + 10);
        size_t len = rng() % 5000;
        std::vector<uint8_t> buf(len);
        size_t got = reader.read(pos, buf);
        size_t expected = pos >= movie.size() ? 0 : std::min<size_t>(len, size_t(movie.size() - pos));
        ASSERT_EQ(got, expected);
        ASSERT_EQ(0, std::memcmp(buf.data(), movie.constData() + std::min<int64_t>(pos, movie.size()), got)) << pos;
    }
}

TEST_F(ContainerTest, OutputsAppearOnlyWhenComplete) {
    QByteArray movie = RandomBytes(qsizetype(ChunkSize) * 3, 14);
    const QString out = Path("out.hvx");
    WriteAll(out, "precious old file");
    auto entries = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(","); };

    // Cancel part way: the file that was to be replaced is untouched, no temporary file stays.
    int chunks = 0;
    CryptCallbacks cancelLater;
    cancelLater.cancelRequested = [&] { return ++chunks > 2; };
    CryptResult r = Encrypt(movie, {}, out, {}, nullptr, cancelLater, {{}, true});
    EXPECT_EQ(r.status, CryptResult::Cancelled);
    EXPECT_EQ(r.message, "Encryption cancelled");
    EXPECT_EQ(ReadAll(out), "precious old file");
    EXPECT_EQ(entries(), "movie.avi,out.hvx");

    // A missing stub fails before anything appears.
    EncryptJob job{Path("movie.avi"), Path("new.exe"), Path("nostub.dat"), {}, "pw"};
    r = EncryptMovieFile(job, prng, *std::make_unique<CurrentMovie>(), {});
    EXPECT_EQ(r.message, "Error opening EXE stub file: " + Path("nostub.dat"));
    EXPECT_FALSE(QFile::exists(Path("new.exe")));
    EXPECT_EQ(job.password, SecureBytes("  "));

    // The source itself as output is refused, and the source stays as it was.
    EncryptJob self{Path("movie.avi"), Path("movie.avi"), {}, {}, "pw"};
    r = EncryptMovieFile(self, prng, *std::make_unique<CurrentMovie>(), {});
    EXPECT_EQ(r.status, CryptResult::Failed);
    EXPECT_EQ(ReadAll(Path("movie.avi")), movie);

    // A successful run replaces the old file when asked to; decrypt cancelled or cut short
    // leaves nothing.
    ASSERT_TRUE(Encrypt(movie, {}, out, {}, nullptr, {}, {{}, true}).ok());
    CurrentMovie cur;
    RecordingSink sink;
    ASSERT_TRUE(Unlock(out, cur, sink));
    chunks = 0;
    r = DecryptMovieFile(out, Path("back.avi"), cur, cancelLater);
    EXPECT_EQ(r.message, "Decryption cancelled");
    EXPECT_FALSE(QFile::exists(Path("back.avi")));
    EXPECT_EQ(DecryptMovieFile(out, out, cur, {}).status, CryptResult::Failed);
    QFile::resize(out, QFileInfo(out).size() - 10); // shrinks after the headers were read
    r = DecryptMovieFile(out, Path("back.avi"), cur, {});
    EXPECT_EQ(r.message, "Error reading " + out);
    EXPECT_FALSE(QFile::exists(Path("back.avi")));

    // A source that grows while it is read ends in an error, not in a container cut short.
    bool grown = false;
    CryptCallbacks growOnce;
    growOnce.progress = [&](int) {
        if (std::exchange(grown, true)) return;
        QFile source(Path("movie.avi"));
        ASSERT_TRUE(source.open(QIODevice::Append));
        source.write("more");
    };
    r = Encrypt(movie, {}, Path("grown.hvx"), {}, nullptr, growOnce);
    EXPECT_EQ(r.message, "Error reading " + Path("movie.avi"));
    EXPECT_EQ(entries(), "movie.avi,out.hvx");
}

// Every output is the owner's only, whatever the umask: containers, decrypted movies and
// thumbnail side files 0600, self-playing movies 0700 (the owner runs them).
TEST_F(ContainerTest, EveryOutputHasExactlyItsPermissions) {
    const mode_t oldMask = ::umask(0);
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const QByteArray movie = RandomBytes(5000, 20);
    ASSERT_TRUE(Encrypt(movie, RandomBytes(100, 21), Path("plain.hvx")).ok());
    ASSERT_TRUE(Encrypt(movie, {}, Path("self.exe"), RandomBytes(300, 22)).ok());
    CurrentMovie cur;
    RecordingSink sink;
    ASSERT_TRUE(Unlock(Path("self.exe"), cur, sink));
    ASSERT_TRUE(DecryptMovieFile(Path("self.exe"), Path("back.avi"), cur, {}).ok());
    ASSERT_EQ(SaveThumbnailFile(Path("back.avi.htn"), RandomBytes(100, 23), {}), OutputError::None);
    ::umask(oldMask);
    EXPECT_EQ(mode(Path("plain.hvx")), 0600u);
    EXPECT_EQ(mode(Path("self.exe")), 0700u);
    EXPECT_EQ(mode(Path("back.avi")), 0600u);
    EXPECT_EQ(mode(Path("back.avi.htn")), 0600u);
}

namespace {
// Bytes this process has read through read(2) and friends so far.
int64_t BytesReadByProcess() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}
} // namespace

// What `info` needs of a multi-gigabyte self-playing movie: its ProductName and its headers,
// read by seeking, never by reading the file through.
TEST_F(ContainerTest, InfoOfAHugeSelfPlayingMovieReadsLittle) {
    const QByteArray stub = ReadAll(QStringLiteral(HV_FIXTURES_DIR "/pe/hlvntexe64.exe"));
    ASSERT_FALSE(stub.isEmpty());
    ASSERT_TRUE(Encrypt(RandomBytes(5000, 15), RandomBytes(40, 16), Path("small.exe"), stub).ok());
    // The same container claiming a 5 GiB movie, laid out as a sparse file.
    const int64_t movieSize = 5LL << 30;
    QByteArray head = ReadAll(Path("small.exe")).left(stub.size() + 80 + 40);
    StoreLE64(reinterpret_cast<uint8_t*>(head.data()) + stub.size() + 8 + 56, uint64_t(movieSize));
    const QString huge = Path("huge.exe");
    WriteAll(huge, head);
    ASSERT_TRUE(QFile::resize(huge, head.size() + movieSize + 4));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(head.size() + movieSize));
        uint8_t trailer[4];
        StoreLE32(trailer, uint32_t(stub.size()));
        f.write(reinterpret_cast<const char*>(trailer), 4);
    }

    const int64_t before = BytesReadByProcess();
    ASSERT_GE(before, 0);
    EXPECT_TRUE(IsSelfPlayingMovie(huge));
    CurrentMovie movie;
    RecordingSink sink;
    ASSERT_TRUE(ReadMovieHeaders(huge, true, movie, sink)) << sink.messages.join("").toStdString();
    EXPECT_EQ(movie.file.MovieSize, movieSize);
    const int64_t read = BytesReadByProcess() - before;
    RecordProperty("bytes_read", int(read));
    EXPECT_LE(read, 64 * 1024);
}

// What holds a key keeps it in secure memory (locked, out of core dumps) and overwrites it when
// it goes: a keystream state (its key schedule begins with the key) and a copy of the current
// movie, as commands make them for their own use. The holder itself, on the stack or the heap,
// has no byte of the key.
TEST(Keys, HoldersKeepTheKeyInSecureMemoryAndOverwriteItWhenTheyGo) {
    MovieKey key;
    key.fill(0xa5);
    const std::array<uint8_t, 16> nonce{1, 2, 3};
    const auto find = [&](const void* p, size_t n) {
        return static_cast<const uint8_t*>(memmem(p, n, key.data(), key.size()));
    };
    const auto blank = [](const uint8_t* p, size_t n) {
        return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
    };

    auto ctr = std::make_unique<CtrState>();
    CtrInit(*ctr, key, nonce);
    EXPECT_EQ(find(ctr.get(), sizeof *ctr), nullptr);
    const uint8_t* schedule = find(&*ctr->k, sizeof(CtrSecrets));
    ASSERT_NE(schedule, nullptr);
    EXPECT_TRUE(InSecurePages(schedule));
    ctr.reset();
    EXPECT_TRUE(blank(schedule, key.size()));

    auto movie = std::make_unique<CurrentMovie>();
    movie->key = key;
    const CurrentMovie copy = *movie;
    EXPECT_EQ(find(movie.get(), sizeof *movie), nullptr);
    const uint8_t* held = movie->key.data();
    EXPECT_TRUE(InSecurePages(held));
    EXPECT_TRUE(InSecurePages(copy.key.data()));
    EXPECT_NE(copy.key.data(), held);
    movie.reset();
    EXPECT_TRUE(blank(held, key.size()));
}

// A thread's registers are saved into a core dump, and a thread that then waits (a player's
// reader between reads, the main thread in its event loop) keeps them as they were. After each
// step that moves the key through vector registers (deriving it, copying it, expanding it, the
// XOR on every AES path) neither half of the key is left in them.
TEST(Keys, NoHalfOfTheKeyStaysInTheVectorRegisters) {
    const AesImpl impls[] = {AesImpl::Tables, AesImpl::AesNi, AesImpl::Vaes256, AesImpl::Vaes512};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> after;
    for (const char* step : {"DeriveMovieKey", "a key assigned", "a key copied", "CtrInit"})
        after.emplace_back(step, std::vector<uint8_t>(32 * 64));
    for (AesImpl impl : impls) after.emplace_back(AesImplName(impl), std::vector<uint8_t>(32 * 64));
    const uint8_t salt[8] = {7, 1, 2, 3, 4, 5, 6, 8};
    SecureMovieKey derived;
    DeriveMovieKey("a password", salt, MethodFullKey, derived);
    StoreVectorRegisters(after[0].second.data());
    const MovieKey key = derived;
    std::array<uint8_t, 16> nonce{};
    nonce.fill(0x3c);

    CurrentMovie movie;
    movie.key = key;
    StoreVectorRegisters(after[1].second.data());
    const CurrentMovie copy = movie;
    StoreVectorRegisters(after[2].second.data());
    CtrState ctr;
    CtrInit(ctr, key, nonce);
    StoreVectorRegisters(after[3].second.data());
    std::vector<uint8_t> data(4096);
    for (size_t k = 0; k < std::size(impls); ++k) {
        if (!AesImplAvailable(impls[k])) continue;
        CtrXorWith(impls[k], ctr, data.data(), data.size());
        StoreVectorRegisters(after[4 + k].second.data());
    }
    for (const auto& [step, regs] : after)
        for (size_t half : {0, 16})
            EXPECT_EQ(memmem(regs.data(), regs.size(), key.data() + half, 16), nullptr) << step << ", half at " << half;
}
