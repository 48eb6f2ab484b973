// The one-pass wipe on real files: what it writes, in which chunks, what Cancel leaves, and
// that it never touches anything but the one regular file it opened.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/prng.h"
#include "core/wipe.h"
#include "filebytes.h"
#include "platform/osrandom.h"

using namespace hv;

namespace {

class WipeTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    PrngState prng; // as the program has it: the OS source mixed in at every re-key

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prng.osEntropy = OsRandomBytes;
        PrngSeed(prng);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    static QByteArray Pattern(qsizetype n, char seed) {
        QByteArray b(n, Qt::Uninitialized);
        for (qsizetype k = 0; k < n; ++k) b[k] = char(seed + k * 7);
        return b;
    }
    // What is wrong with `written` as the wipe's bytes over `original`: a 16-byte block left as
    // it was, a 16-byte block met twice (a keystream begun again, a chunk written twice, zeros)
    // or, from 8 KiB on, a byte value that never comes up. Empty when nothing is.
    static std::string NotLikeRandom(const QByteArray& written, const QByteArray& original) {
        if (written.size() != original.size()) return "written " + std::to_string(written.size()) + " bytes";
        std::set<QByteArray> blocks;
        for (qsizetype at = 0; at + 16 <= written.size(); at += 16) {
            const QByteArray block = written.mid(at, 16);
            if (block == original.mid(at, 16)) return "left as it was at " + std::to_string(at);
            if (!blocks.insert(block).second) return "met twice, at " + std::to_string(at);
        }
        if (written.size() >= 8192 && std::set<char>(written.begin(), written.end()).size() < 256)
            return "not every byte value comes up";
        return {};
    }
};

struct Step {
    int64_t done;
    int percent;
    bool operator==(const Step&) const = default;
};

TEST_F(WipeTest, OverwritesInChunksOfTheBufferThenDeletes) {
    const QString path = Path("trip.mpg");
    const QByteArray original = Pattern(20000, 'a');
    WriteAll(path, original);
    std::vector<Step> steps;
    QByteArray onDisk;
    FileWipe wipe;
    ASSERT_TRUE(wipe.open(path)) << wipe.reason().toStdString();
    EXPECT_EQ(wipe.size(), 20000);
    WipeCallbacks cb;
    cb.progress = [&](int64_t done, int percent) {
        steps.push_back({done, percent});
        if (done == 20000) onDisk = ReadAll(path); // the name still holds the wiped file
    };
    const WipeResult r = wipe.run(prng, cb);
    EXPECT_EQ(r.status, WipeResult::Deleted) << r.reason.toStdString();
    // 8192, 8192 and 3616 bytes; the bar in whole percent, truncated.
    EXPECT_EQ(steps, (std::vector<Step>{{8192, 40}, {16384, 81}, {20000, 100}}));
    EXPECT_EQ(NotLikeRandom(onDisk, original), "");
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Each wipe draws bytes of its own from the generator: two files alike, wiped one after the other,
// share no 16-byte block, wherever it stands.
TEST_F(WipeTest, EveryWipeWritesBytesOfItsOwn) {
    const QByteArray original = Pattern(20000, 'w');
    QByteArray both;
    for (const char* name : {"first.avi", "second.avi"}) {
        const QString path = Path(name);
        WriteAll(path, original);
        FileWipe wipe;
        ASSERT_TRUE(wipe.open(path));
        WipeCallbacks cb;
        cb.progress = [&](int64_t done, int) {
            if (done == original.size()) both += ReadAll(path);
        };
        EXPECT_EQ(wipe.run(prng, cb).status, WipeResult::Deleted);
    }
    ASSERT_EQ(both.size(), 2 * original.size());
    // Whole 16-byte blocks of each: 20000 = 1250 × 16.
    EXPECT_EQ(NotLikeRandom(both, original + original), "");
}

// A sparse file: what it holds is overwritten, its holes are not written out (which would
// take their size of the disk) and stay holes; the bar runs over the bytes written.
TEST_F(WipeTest, SparseFileOverwritesItsDataNotItsHoles) {
    constexpr int64_t MiB = 1 << 20;
    struct Extent {
        int64_t offset, length;
    };
    const struct {
        const char* name;
        std::vector<Extent> data;
        int64_t size;
    } cases[] = {
        {"two extents, a hole between", {{0, MiB}, {MiB + 1024 * MiB, MiB}}, 1026 * MiB},
        {"a hole first", {{256 * MiB, MiB}}, 257 * MiB},
        {"a hole last", {{0, MiB}}, 257 * MiB},
        {"nothing but a hole", {}, 256 * MiB},
        {"no hole, a part block at the end", {{0, MiB + 100}}, MiB + 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("sparse.avi");
        const QByteArray local = QFile::encodeName(path);
        int64_t total = 0;
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            for (const Extent& e : c.data) {
                ASSERT_TRUE(f.seek(e.offset));
                ASSERT_EQ(f.write(Pattern(e.length, 's')), e.length);
                total += e.length;
            }
            ASSERT_TRUE(f.resize(c.size));
        }
        const auto allocated = [&] {
            struct stat st {};
            return ::stat(local.constData(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
        };
        if (allocated() > total + MiB) GTEST_SKIP() << "the file system here stores holes as written zeros";
        const auto readAt = [&](int64_t offset, int64_t n) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) && f.seek(offset) ? f.read(n) : QByteArray();
        };
        // What the name holds after the last write: zeros in the middle of each hole, and over
        // the data, all of it together, bytes that are no longer the old ones and show no
        // block twice (each extent starts with the same old bytes).
        const QByteArray zeros(4096, '\0');
        std::vector<int64_t> holes;
        QByteArray original, written;
        int64_t end = 0;
        for (const Extent& e : c.data) {
            if (e.offset > end) holes.push_back((end + e.offset) / 2);
            original += Pattern(e.length, 's');
            end = e.offset + e.length;
        }
        if (c.size > end) holes.push_back((end + c.size) / 2);
        FileWipe wipe;
        ASSERT_TRUE(wipe.open(path));
        int64_t mostAllocated = 0, lastDone = 0;
        std::vector<Step> offTheMark;  // steps whose percent is not of the bytes of data
        std::vector<int64_t> unzeroed; // holes that do not read as zeros
        WipeCallbacks cb;
        cb.progress = [&](int64_t done, int percent) {
            mostAllocated = std::max(mostAllocated, allocated());
            if (percent != int(done * 100 / total)) offTheMark.push_back({done, percent});
            lastDone = done;
            if (done != total) return;
            for (int64_t hole : holes)
                if (readAt(hole, zeros.size()) != zeros) unzeroed.push_back(hole);
            for (const Extent& e : c.data) written += readAt(e.offset, e.length);
        };
        // Writing out a hole would go on for its whole size: stopped as soon as it starts.
        cb.cancelRequested = [&] { return mostAllocated > total + MiB; };
        const WipeResult r = wipe.run(prng, cb);
        EXPECT_EQ(r.status, WipeResult::Deleted) << r.reason.toStdString();
        EXPECT_LE(mostAllocated, total + MiB);
        EXPECT_EQ(lastDone, total);
        EXPECT_TRUE(offTheMark.empty()) << offTheMark.size() << " steps, first at " << offTheMark.front().done;
        EXPECT_EQ(unzeroed, std::vector<int64_t>{});
        EXPECT_EQ(NotLikeRandom(written, original), "");
        EXPECT_FALSE(QFileInfo::exists(path));
        QFile::remove(path);
    }
}

// What was written reaches the disk before the name goes: the wipe's fdatasync of the file comes
// after its last write and before the unlinkat of its name. Seen with strace on this very test
// program, running the first test above.
TEST_F(WipeTest, WritesThroughToTheDiskBeforeTheNameGoes) {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
    const QString trace = Path("trace");
    QProcess p;
    // LeakSanitizer cannot work in a process that strace follows.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    p.setProcessEnvironment(env);
    p.start(strace, {"-f", "-qq", "-o", trace, "-e", "trace=openat,pwrite64,fdatasync,unlinkat",
                     QFile::symLinkTarget("/proc/self/exe"),
                     "--gtest_filter=WipeTest.OverwritesInChunksOfTheBufferThenDeletes"});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << (p.readAllStandardOutput() + p.readAllStandardError()).constData();

    const QStringList calls = QString::fromLatin1(ReadAll(trace)).split('\n');
    const auto find = [&](const QString& pattern, qsizetype from) {
        const QRegularExpression re(QStringLiteral("^(\\d+\\s+)?") + pattern);
        for (qsizetype k = from; k < calls.size(); ++k)
            if (const QRegularExpressionMatch m = re.match(calls[k]); m.hasMatch()) return std::pair{k, m};
        return std::pair{qsizetype(-1), QRegularExpressionMatch()};
    };
    const auto [opened, opening] = find(R"re(openat\((\d+), "trip\.mpg", O_RDWR[^)]*\) = (\d+))re", 0);
    ASSERT_GE(opened, 0) << trace.toStdString();
    const QString folder = opening.captured(2), fd = opening.captured(3);
    qsizetype lastWrite = -1;
    for (qsizetype k = opened; (k = find("pwrite64\\(" + fd + ", ", k).first) >= 0; ++k) lastWrite = k;
    EXPECT_GT(lastWrite, opened);
    const qsizetype synced = find("fdatasync\\(" + fd + "\\) += 0", opened).first;
    EXPECT_GT(synced, lastWrite);
    const qsizetype removed = find("unlinkat\\(" + folder + R"re(, "trip\.mpg", 0\) += 0)re", opened).first;
    EXPECT_GT(removed, synced);
}

TEST_F(WipeTest, EmptyFileIsDeletedWithoutWriting) {
    const QString path = Path("empty.avi");
    WriteAll(path, {});
    FileWipe wipe;
    ASSERT_TRUE(wipe.open(path));
    int calls = 0;
    WipeCallbacks cb;
    cb.progress = [&](int64_t, int) { ++calls; };
    EXPECT_EQ(wipe.run(prng, cb).status, WipeResult::Deleted);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(WipeTest, CancelKeepsNameAndLength) {
    const QString path = Path("keep.avi");
    const QByteArray original = Pattern(30000, 'k');
    WriteAll(path, original);
    FileWipe wipe;
    ASSERT_TRUE(wipe.open(path));
    int asked = 0;
    WipeCallbacks cb;
    cb.cancelRequested = [&] { return ++asked > 1; }; // Cancel pressed during the first chunk
    EXPECT_EQ(wipe.run(prng, cb).status, WipeResult::Cancelled);
    const QByteArray after = ReadAll(path);
    ASSERT_EQ(after.size(), original.size());
    EXPECT_EQ(NotLikeRandom(after.left(8192), original.left(8192)), "");
    EXPECT_EQ(after.mid(8192), original.mid(8192));
}

// Nothing but the regular file itself is wiped: not the target of a link (nor the link), not
// a FIFO (nor does it block), not a file whose other name would lose its bytes too, not a folder.
TEST_F(WipeTest, RefusesEverythingButARegularFileWithOneName) {
    const QByteArray content = Pattern(10000, 't');
    WriteAll(Path("target.avi"), content);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(Path("target.avi")).constData(), QFile::encodeName(Path("link.avi")).constData()),
        0);
    ASSERT_EQ(::symlink("nowhere.avi", QFile::encodeName(Path("dangling.avi")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.avi")).constData(), 0600), 0);
    WriteAll(Path("linked.avi"), content);
    ASSERT_EQ(
        ::link(QFile::encodeName(Path("linked.avi")).constData(), QFile::encodeName(Path("second.avi")).constData()),
        0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.avi"));

    const struct {
        const char* name;
        const char* because;
    } cases[] = {{"link.avi", "symbolic link"},        {"dangling.avi", "symbolic link"},
                 {"fifo.avi", "not a regular file"},   {"linked.avi", "hard links"},
                 {"folder.avi", "not a regular file"}, {"missing.avi", "No such file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileWipe wipe;
        EXPECT_FALSE(wipe.open(Path(c.name)));
        EXPECT_TRUE(wipe.reason().contains(QLatin1String(c.because))) << wipe.reason().toStdString();
    }
    EXPECT_EQ(ReadAll(Path("target.avi")), content);
    EXPECT_EQ(ReadAll(Path("linked.avi")), content);
    EXPECT_EQ(ReadAll(Path("second.avi")), content);
    const QStringList all =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(all, (QStringList{"dangling.avi", "fifo.avi", "folder.avi", "link.avi", "linked.avi", "second.avi",
                                "target.avi"}));
}

// A file put under the name while the wipe runs is neither overwritten nor deleted: the wipe
// goes on with the file it opened and then leaves the name alone.
TEST_F(WipeTest, FileSwappedInUnderTheNameIsLeftAlone) {
    const QString path = Path("movie.avi");
    WriteAll(path, Pattern(40000, 'm'));
    const QByteArray other = Pattern(5000, 'o');
    WriteAll(Path("other.avi"), other);
    FileWipe wipe;
    ASSERT_TRUE(wipe.open(path));
    bool swapped = false;
    WipeCallbacks cb;
    cb.progress = [&](int64_t, int) {
        if (!swapped)
            swapped =
                ::rename(QFile::encodeName(Path("other.avi")).constData(), QFile::encodeName(path).constData()) == 0;
    };
    const WipeResult r = wipe.run(prng, cb);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(r.status, WipeResult::Failed);
    EXPECT_TRUE(r.reason.contains(QLatin1String("another file"))) << r.reason.toStdString();
    EXPECT_EQ(ReadAll(path), other);
}

// Opened for the file the user chose: another file (or a link) under the name by then is
// refused before anything is written, and the chosen file itself is opened as ever.
TEST_F(WipeTest, OpensOnlyTheFileChosen) {
    const QString path = Path("movie.avi");
    WriteAll(path, Pattern(1000, 'm'));
    const std::optional<FileId> chosen = FileIdOf(path);
    ASSERT_TRUE(chosen);
    const QByteArray other = Pattern(500, 'o');
    WriteAll(Path("other.avi"), other);
    ASSERT_EQ(::rename(QFile::encodeName(Path("other.avi")).constData(), QFile::encodeName(path).constData()), 0);
    FileWipe wipe;
    EXPECT_FALSE(wipe.open(path, *chosen));
    EXPECT_TRUE(wipe.reason().contains(QLatin1String("another file"))) << wipe.reason().toStdString();
    EXPECT_EQ(ReadAll(path), other);
    ASSERT_TRUE(wipe.open(path, *FileIdOf(path))) << wipe.reason().toStdString();
    EXPECT_EQ(wipe.run(prng, {}).status, WipeResult::Deleted);
}

} // namespace
