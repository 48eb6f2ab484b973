// The safe-output path every writer goes through: never its own input, never a folder, never
// a name taken meanwhile unless replacing was asked for, nothing left behind on failure.
#include <gtest/gtest.h>

#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/container.h"
#include "core/cryptfile.h"
#include "core/prng.h"
#include "core/safeoutput.h"
#include "core/thumbnail.h"
#include "filebytes.h"

using namespace hv;

namespace {

class SafeOutputTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    PrngState prng;
    QByteArray movie;

    QString Path(const QString& name) const { return dir.filePath(name); }
    // Every name in the folder, hidden temporary files too, sorted.
    QStringList Entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QStringList Plus(QStringList names, const QString& name) {
        names << name;
        names.sort();
        return names;
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prng.osEntropy = [](uint8_t* out, size_t n) {
            static std::mt19937 rng(3);
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(rng());
        };
        PrngSeed(prng);
        movie = QByteArray(qsizetype(ChunkSize) * 3 + 5, 'm');
        WriteAll(Path("movie.avi"), movie);
        WriteAll(Path("stub.dat"), "MZ stub");
    }

    CryptResult Encrypt(const QString& out, const CryptCallbacks& cb, const OutputRules& rules = {},
                        const QString& stub = {}) {
        EncryptJob job{Path("movie.avi"), out, stub, QByteArray("\xFF\xD8\xFF thumb"), "pw"};
        CurrentMovie written;
        return EncryptMovieFile(job, prng, written, cb, rules);
    }

    // movie.hvx, and its headers and key for decrypting it.
    CurrentMovie Container() {
        EncryptJob job{Path("movie.avi"), Path("movie.hvx"), {}, {}, "pw"};
        CurrentMovie written;
        EXPECT_TRUE(EncryptMovieFile(job, prng, written, {}).ok());
        return written;
    }
};

// Each way one file can be named twice: the same path, another spelling, a hard link, a
// symbolic link. The output is refused for each, with and without replacing, before anything
// is created.
TEST_F(SafeOutputTest, NeverItsOwnInputUnderAnyName) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_EQ(::link(QFile::encodeName(Path("movie.avi")).constData(), QFile::encodeName(Path("hard.avi")).constData()),
              0);
    ASSERT_TRUE(QFile::link(Path("movie.avi"), Path("soft.avi")));
    const QStringList before = Entries();
    for (const char* name : {"movie.avi", "sub/../movie.avi", "hard.avi", "soft.avi"}) {
        for (bool replace : {false, true}) {
            SCOPED_TRACE(std::string(name) + (replace ? " replace" : ""));
            const OutputRules rules{{QString(), Path("movie.avi")}, replace};
            SafeOutputFile out(Path(name), rules);
            EXPECT_EQ(out.open(), OutputError::SameAsInput);
            EXPECT_EQ(OutputErrorText(OutputError::SameAsInput, Path(name)),
                      "Output file is the same as the source file: " + Path(name));
            EXPECT_EQ(SaveThumbnailFile(Path(name), "jpeg", rules), OutputError::SameAsInput);

            // The writers name their own inputs: the source, and the stub of a self-playing movie.
            int progress = 0;
            CryptCallbacks cb;
            cb.progress = [&](int) { ++progress; };
            CryptResult r = Encrypt(Path(name), cb, {{}, replace});
            EXPECT_EQ(r.output, OutputError::SameAsInput);
            EXPECT_EQ(r.message, "Output file is the same as the source file: " + Path(name));
            r = Encrypt(Path("sub/../stub.dat"), cb, {{}, replace}, Path("stub.dat"));
            EXPECT_EQ(r.output, OutputError::SameAsInput);
            EXPECT_EQ(progress, 0) << "refused before reading";
            EXPECT_EQ(ReadAll(Path("movie.avi")), movie);
            EXPECT_EQ(ReadAll(Path("stub.dat")), "MZ stub");
            EXPECT_EQ(Entries(), before);
        }
    }
    CurrentMovie container = Container();
    for (const char* name : {"movie.hvx", "sub/../movie.hvx"}) {
        const QByteArray hvx = ReadAll(Path("movie.hvx"));
        CryptResult r = DecryptMovieFile(Path("movie.hvx"), Path(name), container, {}, {{}, true});
        EXPECT_EQ(r.output, OutputError::SameAsInput) << name;
        EXPECT_EQ(ReadAll(Path("movie.hvx")), hvx);
    }
}

// A folder as output is refused before the source is read, whether or not replacing was asked for.
TEST_F(SafeOutputTest, FolderRefusedBeforeReading) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.hvx"));
    CurrentMovie container = Container();
    const QStringList before = Entries();
    int progress = 0;
    CryptCallbacks cb;
    cb.progress = [&](int) { ++progress; };
    for (bool replace : {false, true}) {
        const QString folder = Path("folder.hvx");
        const QString message = "Output is a folder, not a file: " + folder;
        EXPECT_EQ(Encrypt(folder, cb, {{}, replace}).message, message);
        EXPECT_EQ(DecryptMovieFile(Path("movie.hvx"), folder, container, cb, {{}, replace}).message, message);
        EXPECT_EQ(SaveThumbnailFile(folder, "jpeg", {{}, replace}), OutputError::IsFolder);
    }
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(Entries(), before);
}

// Replacing was not asked for, and a file takes the output's name while the output is being
// written: that file stays as it is, the finished output is removed, and the error says the
// name exists. Asked for, the output replaces it.
TEST_F(SafeOutputTest, NameTakenDuringTheWriteIsNeverReplaced) {
    CurrentMovie container = Container();
    using Writer = std::function<CryptResult(const QString&, const CryptCallbacks&, const OutputRules&)>;
    const std::pair<const char*, Writer> writers[] = {
        {"encrypt",
         [&](const QString& out, const CryptCallbacks& cb, const OutputRules& r) { return Encrypt(out, cb, r); }},
        {"encrypt self-playing", [&](const QString& out, const CryptCallbacks& cb,
                                     const OutputRules& r) { return Encrypt(out, cb, r, Path("stub.dat")); }},
        {"decrypt", [&](const QString& out, const CryptCallbacks& cb,
                        const OutputRules& r) { return DecryptMovieFile(Path("movie.hvx"), out, container, cb, r); }},
    };
    const QStringList before = Entries();
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        const QString out = Path("out.bin");
        CryptCallbacks cb;
        cb.progress = [&](int percent) {
            if (percent > 0 && !QFile::exists(out)) WriteAll(out, "someone else's file");
        };
        CryptResult r = write(out, cb, {});
        EXPECT_EQ(r.status, CryptResult::Failed);
        EXPECT_EQ(r.output, OutputError::Exists);
        EXPECT_EQ(r.message, "File already exists: " + out);
        EXPECT_EQ(ReadAll(out), "someone else's file");
        EXPECT_EQ(Entries(), Plus(before, "out.bin")) << "the finished temporary file is removed";

        // Also a symbolic link that points nowhere holds the name.
        ASSERT_TRUE(QFile::remove(out));
        cb.progress = [&](int percent) {
            if (percent > 0 && !QFileInfo(out).isSymLink()) QFile::link(Path("nowhere"), out);
        };
        EXPECT_EQ(write(out, cb, {}).output, OutputError::Exists);
        EXPECT_EQ(QFileInfo(out).symLinkTarget(), Path("nowhere"));
        ASSERT_TRUE(QFile::remove(out));

        cb.progress = [&](int percent) {
            if (percent > 0 && !QFile::exists(out)) WriteAll(out, "to be replaced");
        };
        EXPECT_TRUE(write(out, cb, {{}, true}).ok());
        EXPECT_NE(ReadAll(out), "to be replaced");
        ASSERT_TRUE(QFile::remove(out));
        EXPECT_EQ(Entries(), before);
    }

    // The class itself: a name taken between open and commit.
    SafeOutputFile side(Path("movie.avi.htn"), {{Path("movie.avi")}, false});
    ASSERT_EQ(side.open(), OutputError::None);
    ASSERT_EQ(side.file().write("jpeg"), 4);
    WriteAll(Path("movie.avi.htn"), "first");
    EXPECT_EQ(side.commit(false), OutputError::Exists);
    EXPECT_EQ(ReadAll(Path("movie.avi.htn")), "first");
    EXPECT_EQ(Entries(), Plus(before, "movie.avi.htn"));
}

// Owner-only files; the owner may run a self-playing movie.
TEST_F(SafeOutputTest, FinishedFilesAreTheOwnersOnly) {
    for (bool executable : {false, true}) {
        const QString name = Path(executable ? "out.exe" : "out.hvx");
        SafeOutputFile out(name, {});
        ASSERT_EQ(out.open(), OutputError::None);
        ASSERT_EQ(out.commit(executable), OutputError::None);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, executable ? 0700u : 0600u);
    }
}

} // namespace
