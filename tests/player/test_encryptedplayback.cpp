// Encrypted movies play as their plain originals do: same length, same natural size and, after
// the same seek, the same picture, read through the decrypting media source from a container
// and from a self-playing movie.
#include <gtest/gtest.h>

#include "numberedmovie.h"
#include "playertestmain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "core/cryptfile.h"
#include "core/movietype.h"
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

// The AVI codecs, an MPEG-1 program stream, and the movies people keep today: what phones,
// cameras and browsers write, with the cases that are hard for a source that decrypts as it is
// read (an MP4's index after its pictures, a fragmented MP4, Matroska's cues at its end).
const Case Cases[] = {
    {"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "3"}},
    {"mpeg4.avi", {"-c:v", "mpeg4", "-g", "12", "-bf", "2", "-q:v", "3"}},
    {"msmpeg4.avi", {"-c:v", "msmpeg4", "-g", "10", "-q:v", "3"}},
    {"raw.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
    {"mpeg1.mpg", {"-c:v", "mpeg1video", "-g", "12", "-q:v", "3"}},
    {"h264.mkv", {"-c:v", "libx264", "-g", "12", "-preset", "ultrafast"}},
    {"moovatend.mp4", {"-c:v", "libx264", "-g", "12", "-preset", "veryfast", "-c:a", "aac"}},
    {"fragmented.mp4",
     {"-c:v", "libx264", "-g", "12", "-preset", "veryfast", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov"}},
    {"hevc10.mkv",
     {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=none:keyint=12",
      "-c:a", "aac"}},
    {"vp9opus.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "12", "-c:a", "libopus"}},
    {"camera.mov", {"-c:v", "libx264", "-g", "12", "-preset", "ultrafast", "-c:a", "aac"}},
    {"phone.3gp", {"-c:v", "libx264", "-g", "12", "-preset", "ultrafast", "-c:a", "aac", "-ac", "1", "-ar", "8000"}},
    {"h264.ts", {"-c:v", "libx264", "-g", "12", "-preset", "ultrafast", "-c:a", "mp2"}},
    {"wmv2.wmv", {"-c:v", "wmv2", "-g", "12", "-q:v", "3", "-c:a", "wmav2"}},
    {"flv1.flv", {"-c:v", "flv", "-g", "12", "-q:v", "3", "-c:a", "mp3"}},
    {"theora.ogv", {"-c:v", "libtheora", "-g", "12", "-q:v", "7", "-c:a", "libvorbis"}},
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
        QStringList make{"-f", "lavfi", "-i", numberedSource({320, 240}, 25)};
        if (GetParam().encoding.contains("-c:a")) make += {"-f", "lavfi", "-i", "sine=frequency=440"};
        make += QStringList{"-t", "2"} + GetParam().encoding + QStringList{plain};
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
        // The container keeps no name: its first decrypted bytes tell what the movie is.
        const QString extension = QFileInfo(plain).suffix();
        EXPECT_EQ(DetectMovieType(ReadMovieHead(dir->filePath(name), m, MovieTypeHeadBytes)).extension, extension);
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
    ASSERT_TRUE(reference.waitForPosition(10000));
    const QImage expected = reference.screenshot();
    // Frame 31 starts there; where the file's own timeline starts a little off the first
    // picture (an ASF's preroll, an MP4 fragmented with sound), mpv lands a frame or two beside
    // it. The encrypted movie must show just what the plain one shows.
    const int shown = frameNumberShown(expected);
    EXPECT_TRUE(shown >= 29 && shown <= 32) << shown;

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
        ASSERT_TRUE(player.waitForPosition(10000));
        ASSERT_TRUE(eventually([&] { return frameNumberShown(player.screenshot()) == shown; }));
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
