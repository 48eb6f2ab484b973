#include "media/framepanel.h"
#include "media/framesource.h"

#include <gtest/gtest.h>

#include "numberedmovie.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTransform>
#include <sys/stat.h>

#include <map>
#include <vector>

namespace {

using hv::FrameSource;

using namespace hvtest;

struct Movie {
    const char* name;
    QSize size;
    int rate;
    int seconds;
    int keyInterval; // 1: every frame is a key frame
    QStringList encoding;
    bool withAudio = false;
    // A program stream declares no length; its length is estimated from the timestamps found
    // near its end, which may miss the last few frames.
    bool lengthEstimated = false;

    int64_t frames() const { return int64_t(rate) * seconds; }
};

void PrintTo(const Movie& movie, std::ostream* out) { *out << movie.name; }

const std::vector<Movie>& movies() {
    static const std::vector<Movie> all = {
        {"mpeg4.avi", {320, 240}, 25, 2, 12, {"-c:v", "mpeg4", "-g", "12", "-bf", "0", "-q:v", "3"}},
        {"mjpeg.avi", {320, 240}, 25, 1, 1, {"-c:v", "mjpeg", "-q:v", "3"}},
        // B-frames: stored out of display order, so decode order and frame numbers differ.
        {"bframes.avi", {720, 404}, 25, 2, 12, {"-c:v", "mpeg4", "-g", "12", "-bf", "2", "-q:v", "3"}},
        {"audio.avi", {320, 240}, 30, 2, 15, {"-c:v", "mpeg4", "-g", "15", "-q:v", "3", "-c:a", "pcm_s16le"}, true},
        // Program streams: timestamps start late, seeks land by byte position.
        {"mpeg2.mpg", {320, 240}, 25, 2, 12, {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "3"}, false, true},
        // Without B-frames a picture is still stamped to be decoded a frame before it is shown;
        // with sound, and key frames further apart.
        {"mpeg2p.mpg", {320, 240}, 25, 4, 25, {"-c:v", "mpeg2video", "-g", "25", "-bf", "0", "-q:v", "3"}, false, true},
        {"mpeg1a.mpg",
         {320, 240},
         25,
         4,
         30,
         {"-c:v", "mpeg1video", "-g", "30", "-q:v", "3", "-c:a", "mp2"},
         true,
         true},
        {"h264.mkv", {320, 240}, 25, 2, 12, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-qp", "10"}},
        // As phones, cameras and browsers write them: B-frames in a fragmented MP4, HEVC 10-bit
        // in Matroska, VP9 in WebM.
        {"frag.mp4",
         {320, 240},
         25,
         2,
         12,
         {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-bf", "2", "-movflags", "frag_keyframe+empty_moov"}},
        {"hevc10.mkv",
         {320, 240},
         25,
         2,
         12,
         {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
          "log-level=none:keyint=12"}},
        {"vp9.webm",
         {320, 240},
         25,
         2,
         12,
         {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "12"}},
    };
    return all;
}

// The movies are made once for the whole run, in a folder that is removed at exit.
QString moviePath(const Movie& movie) {
    static QTemporaryDir dir;
    static std::map<std::string, bool> made;
    const QString path = dir.filePath(QString::fromLatin1(movie.name));
    auto [it, fresh] = made.try_emplace(movie.name, false);
    if (fresh) {
        QStringList arguments{"-f", "lavfi", "-i", numberedSource(movie.size, movie.rate)};
        if (movie.withAudio) arguments += {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"};
        arguments += {"-t", QString::number(movie.seconds)};
        arguments += movie.encoding;
        arguments += path;
        it->second = runFfmpeg(arguments);
    }
    return it->second ? path : QString();
}

QByteArray movieBytes(const Movie& movie) {
    QFile file(moviePath(movie));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MovieTest : public ::testing::TestWithParam<Movie> {
protected:
    void SetUp() override {
        path = moviePath(GetParam());
        ASSERT_FALSE(path.isEmpty()) << "ffmpeg could not make " << GetParam().name;
        QString error;
        ASSERT_TRUE(source.open(path, &error)) << error.toStdString();
    }

    // Frame numbers the source and the movie itself agree on.
    void expectOnDisplay(int64_t n) {
        EXPECT_EQ(source.currentFrame(), n);
        EXPECT_EQ(frameNumberShown(source.currentImage()), n);
    }

    QString path;
    FrameSource source;
};

TEST_P(MovieTest, OpensWithItsLengthAndShowsTheFirstFrameAtNaturalSize) {
    const Movie& movie = GetParam();
    if (movie.lengthEstimated) {
        EXPECT_NEAR(double(source.frameCount()), double(movie.frames()), movie.frames() * 0.1);
        EXPECT_NEAR(double(source.duration100ns()), movie.seconds * 1e7, movie.seconds * 1e6);
    } else {
        EXPECT_EQ(source.frameCount(), movie.frames());
        EXPECT_EQ(source.duration100ns(), int64_t(movie.seconds) * 10'000'000);
    }
    EXPECT_EQ(source.naturalSize(), movie.size);

    const QImage image = source.currentImage();
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.size(), movie.size);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255); // Format_RGB32 requires opaque pixels
    EXPECT_EQ(image, source.lastFrame());
    expectOnDisplay(0);
}

TEST_P(MovieTest, SeekShowsTheSamePictureAsDecodingFromTheStart) {
    const Movie& movie = GetParam();
    const int64_t last = movie.frames() - 1;

    std::vector<QImage> sequential{source.currentImage()};
    while (source.stepForward()) sequential.push_back(source.currentImage());
    ASSERT_EQ(int64_t(sequential.size()), movie.frames());
    for (size_t n = 0; n < sequential.size(); ++n) ASSERT_EQ(frameNumberShown(sequential[n]), int(n));
    EXPECT_EQ(source.currentFrame(), last); // the failed step past the end stays on the last

    // Around key frames, jumping back and forth, and repeating a seek to the current frame.
    const int64_t k = movie.keyInterval;
    const std::vector<int64_t> order = {k + 1, k, k - 1, 2 * k, last, 0, 2 * k + 1, 2 * k + 1, 1, last - 1, k};
    for (int64_t n : order) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(source.seekToFrame(n));
        EXPECT_EQ(source.currentFrame(), n);
        EXPECT_TRUE(source.currentImage() == sequential[size_t(n)]);
    }
}

TEST_P(MovieTest, StepsCrossKeyFramesAndStopAtBothEnds) {
    const Movie& movie = GetParam();
    const int64_t k = movie.keyInterval;
    const int64_t last = movie.frames() - 1;

    // Back over the key frame into the previous group, and forward again.
    ASSERT_TRUE(source.seekToFrame(k + 1));
    for (int64_t n : {k, k - 1}) {
        ASSERT_TRUE(source.stepBack());
        expectOnDisplay(n);
    }
    for (int64_t n : {k, k + 1, k + 2}) {
        ASSERT_TRUE(source.stepForward());
        expectOnDisplay(n);
    }

    ASSERT_TRUE(source.seekToFrame(0));
    EXPECT_FALSE(source.stepBack());
    expectOnDisplay(0);
    // What the preview does once it is on screen: forward and back again to the first frame.
    ASSERT_TRUE(source.stepForward());
    ASSERT_TRUE(source.stepBack());
    expectOnDisplay(0);

    ASSERT_TRUE(source.seekToFrame(last));
    EXPECT_FALSE(source.stepForward());
    expectOnDisplay(last);
    ASSERT_TRUE(source.stepBack());
    expectOnDisplay(last - 1);

    // A slider runs up to the frame count itself: that position shows the last picture.
    EXPECT_FALSE(source.seekToFrame(movie.frames()));
    expectOnDisplay(last);
    EXPECT_FALSE(source.seekToFrame(-1));
    expectOnDisplay(last);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieTest, ::testing::ValuesIn(movies()), [](const auto& info) {
    return QString::fromLatin1(info.param.name).section('.', 0, 0).toStdString();
});

TEST(FrameSourceTest, RefusesFilesWithoutAPlayableMovieAndStaysUsable) {
    const Movie& good = movies().front();
    const QByteArray movie = movieBytes(good);
    ASSERT_FALSE(movie.isEmpty());
    QByteArray noise("RIFF\x10\x00\x01\x00"
                     "AVI LIST",
                     16);
    for (int i = 0; i < 4096; ++i) noise.append(char((i * 7919) >> 3));

    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"notes.avi", "Shopping list:\nbread\nmilk\n"},
        {"empty.avi", {}},
        {"header-only.avi", movie.left(2048)},
        {"noise.avi", noise},
        {"missing.avi", {}},
        {"fifo.avi", {}}, // refused at once: an open that waited for a writer would hang here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (QString::fromLatin1(c.name) == "fifo.avi") {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (QString::fromLatin1(c.name) != "missing.avi") {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        FrameSource source;
        QString error;
        EXPECT_FALSE(source.open(path, &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.name))) << error.toStdString();
        EXPECT_GT(error.size(), QString::fromLatin1(c.name).size() + 15) << error.toStdString();
        EXPECT_FALSE(source.isOpen());
        EXPECT_EQ(source.frameCount(), 0);
        EXPECT_EQ(source.currentFrame(), -1);
        EXPECT_TRUE(source.currentImage().isNull());
        EXPECT_FALSE(source.seekToFrame(0));
        EXPECT_FALSE(source.stepForward());
        EXPECT_FALSE(source.stepBack());

        ASSERT_TRUE(source.open(moviePath(good), &error)) << error.toStdString();
        EXPECT_EQ(frameNumberShown(source.currentImage()), 0);
    }
}

// A phone's portrait video is landscape pictures and a display matrix that turns them: the
// picture comes out turned as the matrix says, the way FFmpeg's and mpv's players show it (the
// "rotate" tag R of ffmpeg's MP4 muxer turns the picture R degrees anticlockwise), its natural
// size with it. A mirroring matrix, written into the track header by hand, mirrors.
TEST(FrameSourceTest, DisplayMatrixTurnsThePicture) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.mp4");
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", numberedSource({320, 240}, 25), "-t", "1", "-c:v", "libx264", "-preset",
                           "ultrafast", "-g", "12", plain}));
    FrameSource reference;
    QString error;
    ASSERT_TRUE(reference.open(plain, &error)) << error.toStdString();
    ASSERT_TRUE(reference.seekToFrame(10));
    const QImage upright = reference.currentImage();
    ASSERT_EQ(frameNumberShown(upright), 10);

    struct Case {
        int tag; // 0: the mirroring matrix
        QImage expected;
    };
    const Case cases[] = {{90, upright.transformed(QTransform().rotate(-90))},
                          {180, upright.transformed(QTransform().rotate(180))},
                          {270, upright.transformed(QTransform().rotate(90))},
                          {0, upright.mirrored(true, false)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString turned = dir.filePath(QStringLiteral("turned%1.mp4").arg(c.tag));
        if (c.tag) {
            ASSERT_TRUE(runFfmpeg(
                {"-i", plain, "-c", "copy", "-metadata:s:v:0", QStringLiteral("rotate=%1").arg(c.tag), turned}));
        } else {
            QFile in(plain);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            QByteArray bytes = in.readAll();
            // ISO/IEC 14496-12 8.3.2: the matrix follows 44 bytes after the box's type in a
            // version 0 track header; 16.16 fixed point, big-endian, x mirrored about the width.
            const qsizetype tkhd = bytes.indexOf("tkhd");
            ASSERT_GT(tkhd, 0);
            ASSERT_EQ(bytes[tkhd + 4], 0);
            const int32_t matrix[9] = {-0x10000, 0, 0, 0, 0x10000, 0, 320 * 0x10000, 0, 0x40000000};
            for (int i = 0; i < 9; ++i)
                for (int k = 0; k < 4; ++k) bytes[tkhd + 44 + 4 * i + k] = char(uint32_t(matrix[i]) >> (24 - 8 * k));
            QFile out(turned);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        }
        FrameSource source;
        ASSERT_TRUE(source.open(turned, &error)) << error.toStdString();
        EXPECT_EQ(source.naturalSize(), c.expected.size());
        ASSERT_TRUE(source.seekToFrame(10));
        EXPECT_EQ(source.currentImage(), c.expected);
    }
}

TEST(FrameSourceTest, MovieCutShortEndsAtItsLastWholeFrame) {
    const Movie& movie = movies().front();
    const QByteArray bytes = movieBytes(movie);
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.avi");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.left(bytes.size() / 2));
    file.close();

    FrameSource source;
    QString error;
    ASSERT_TRUE(source.open(path, &error)) << error.toStdString();
    const int64_t last = movie.frames() - 1;

    // The declared length stays; the pictures end where the file does. The cut frame itself may
    // be shown patched up by the decoder, so only the frames before it are read back.
    // The source says when a seek or step ran into that end, and only then.
    EXPECT_EQ(source.frameCount(), movie.frames());
    EXPECT_FALSE(source.isLastFrame());
    EXPECT_FALSE(source.seekToFrame(last));
    const int64_t end = source.currentFrame();
    EXPECT_GT(end, 1);
    EXPECT_LT(end, last);
    EXPECT_TRUE(source.isLastFrame());
    EXPECT_FALSE(source.currentImage().isNull());
    EXPECT_FALSE(source.stepForward());
    EXPECT_EQ(source.currentFrame(), end);
    EXPECT_TRUE(source.isLastFrame());

    for (int64_t n : {end - 1, end / 2}) {
        ASSERT_TRUE(source.seekToFrame(n));
        EXPECT_EQ(frameNumberShown(source.currentImage()), n);
        EXPECT_FALSE(source.isLastFrame());
    }
}

QApplication& application() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "media_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

TEST(FramePanelTest, GrabIsThePictureStretchedOverTheWholePanel) {
    application();
    hv::FramePanel panel;
    EXPECT_EQ(panel.size(), QSize(120, 90));
    const auto colourAt = [&](int x, int y) { return QColor(panel.grab().toImage().pixel(x, y)); };
    EXPECT_EQ(colourAt(60, 45), QColor(Qt::black));

    // Wider than the panel, and then taller: neither leaves a black border.
    for (const QSize size : {QSize(320, 100), QSize(40, 200)}) {
        SCOPED_TRACE(size.width());
        QImage picture(size, QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
        painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), Qt::blue);
        painter.end();

        panel.setImage(picture);
        const QImage grab = panel.grab().toImage();
        EXPECT_EQ(grab.size(), QSize(120, 90));
        for (const QPoint corner : {QPoint(0, 0), QPoint(0, 89)})
            EXPECT_EQ(QColor(grab.pixel(corner)), QColor(Qt::red));
        for (const QPoint corner : {QPoint(119, 0), QPoint(119, 89)})
            EXPECT_EQ(QColor(grab.pixel(corner)), QColor(Qt::blue));
    }

    panel.setImage(QImage());
    EXPECT_EQ(colourAt(0, 0), QColor(Qt::black));
}

TEST(FramePanelTest, ShowsTheCurrentMovieFrame) {
    application();
    FrameSource source;
    QString error;
    ASSERT_TRUE(source.open(moviePath(movies().front()), &error)) << error.toStdString();
    ASSERT_TRUE(source.seekToFrame(37));
    hv::FramePanel panel;
    panel.setImage(source.lastFrame());
    // The band survives the shrink to 120 x 90 (9 rows high now) well enough to read back.
    EXPECT_EQ(frameNumberShown(panel.grab().toImage(), kBand * 90 / 240), 37);
}

} // namespace
