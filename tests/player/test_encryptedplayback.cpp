// Encrypted movies play as their plain originals do: same length, same natural size and, after
// the same seek, the same picture, read through the decrypting media source from a container
// and from a self-playing movie.
#include <gtest/gtest.h>

#include "numberedmovie.h"
#include "playertestmain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include "core/cryptfile.h"
#include "core/prng.h"
#include "media/mediaplayer.h"
#include "media/mmio.h"
#include "player/hvxioproc.h"

namespace {

using namespace hv;
using namespace hvtest;

struct Case {
    const char* name;
    QStringList encoding;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The AVI codecs, an MPEG-1 program stream, and a type a user may add to the list (Matroska).
const Case Cases[] = {
    {"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "3"}},
    {"mpeg4.avi", {"-c:v", "mpeg4", "-g", "12", "-bf", "2", "-q:v", "3"}},
    {"msmpeg4.avi", {"-c:v", "msmpeg4", "-g", "10", "-q:v", "3"}},
    {"raw.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
    {"mpeg1.mpg", {"-c:v", "mpeg1video", "-g", "12", "-q:v", "3"}},
    {"h264.mkv", {"-c:v", "libx264", "-g", "12", "-preset", "ultrafast"}},
};

class EncryptedPlaybackTest : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_EQ(mmioInstallIOProc(HvxProcCode(), HvxIoProc, MMIO_INSTALLPROC), HvxIoProc);
    }
    static void TearDownTestSuite() {
        mmioInstallIOProc(HvxProcCode(), nullptr, MMIO_REMOVEPROC);
        delete dir;
    }

    void SetUp() override {
        plain = dir->filePath(GetParam().name);
        const QStringList make = QStringList{"-f", "lavfi", "-i", numberedSource({320, 240}, 25), "-t", "2"} +
                                 GetParam().encoding + QStringList{plain};
        if (!runFfmpeg(make)) GTEST_SKIP() << "this ffmpeg cannot make " << GetParam().name;
    }

    // Encrypts the plain movie into `name` and points `movie` at it.
    void encrypt(const QString& name, HvxMovie& movie) {
        const QString stub = QStringLiteral(HV_FIXTURES_DIR "/pe/hlvntexe32.exe");
        const bool exe = name.endsWith(".exe");
        EncryptJob job{plain, dir->filePath(name), exe ? stub : QString(), {}, "movie night"};
        PrngState prng;
        PrngSeedFromTime(prng, 21);
        CurrentMovie m;
        ASSERT_TRUE(EncryptMovieFile(job, prng, m, {}).ok());
        movie.fileName = QFile::encodeName(dir->filePath(name)).toStdString();
        movie.selfPlaying = exe;
        movie.header = m.file;
        movie.key = m.key;
    }

    static inline QTemporaryDir* dir = nullptr;
    QString plain;
};

TEST_P(EncryptedPlaybackTest, PlaysAsThePlainMovie) {
    MediaPlayer reference;
    reference.setFileName(plain);
    ASSERT_TRUE(reference.open()) << reference.errorText().toStdString();
    const int64_t target = 1240; // frame 31
    reference.setPosition(target);
    ASSERT_TRUE(eventually([&] { return frameNumberShown(reference.screenshot()) == 31; }));
    const QImage expected = reference.screenshot();

    for (const char* name : {"movie.hvx", "movie.exe"}) {
        SCOPED_TRACE(name);
        HvxMovie movie;
        encrypt(name, movie);
        movie.resetFirstHandle();
        MediaPlayer player;
        player.setDeviceType(MediaPlayer::DeviceType::AVIVideo);
        player.setFileName(QString::fromLatin1(HvxOpenName));
        player.setSourceContext(reinterpret_cast<intptr_t>(&movie));
        ASSERT_TRUE(player.open()) << player.errorText().toStdString();
        EXPECT_NE(movie.firstHandle(), -1);
        EXPECT_EQ(player.length(), reference.length());
        EXPECT_EQ(player.displayRect(), reference.displayRect());
        player.setPosition(target);
        ASSERT_TRUE(eventually([&] { return frameNumberShown(player.screenshot()) == 31; }));
        EXPECT_EQ(player.screenshot(), expected);
        player.close();
        // Every open the media framework made has been closed: the player closes nothing more.
        EXPECT_EQ(movie.firstHandle(), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, EncryptedPlaybackTest, ::testing::ValuesIn(Cases), [](const auto& info) {
    return QString::fromLatin1(info.param.name).replace('.', '_').toStdString();
});

} // namespace

int main(int argc, char** argv) { return hvtest::RunPlayerTests(argc, argv); }
