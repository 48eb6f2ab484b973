#include "media/framesource.h"
#include "media/mediaplayer.h"
#include "media/mmio.h"

#include <gtest/gtest.h>

#include "numberedmovie.h"
#include "playertestmain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTransform>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using hv::MediaPlayer;
using Format = MediaPlayer::TimeFormat;

using namespace hvtest;

int shownFrame(const MediaPlayer& player) { return frameNumberShown(player.screenshot()); }

struct Movie {
    const char* name;
    QSize size;
    int rate;
    int seconds;
    int keyInterval; // 1: every frame is a key frame
    QStringList encoding;

    int64_t frames() const { return int64_t(rate) * seconds; }
};

void PrintTo(const Movie& movie, std::ostream* out) { *out << movie.name; }

const std::vector<Movie>& movies() {
    static const std::vector<Movie> all = {
        {"mjpeg.avi", {320, 240}, 25, 2, 1, {"-c:v", "mjpeg", "-q:v", "3"}},
        // B-frames: stored out of display order.
        {"mpeg4.avi", {320, 240}, 25, 2, 12, {"-c:v", "mpeg4", "-g", "12", "-bf", "2", "-q:v", "3"}},
        {"msmpeg4v2.avi", {160, 120}, 25, 2, 10, {"-c:v", "msmpeg4v2", "-g", "10", "-q:v", "3"}},
        // At 30 frames a second, so a frame is no whole number of milliseconds.
        {"msmpeg4v3.avi", {320, 240}, 30, 2, 15, {"-c:v", "msmpeg4", "-g", "15", "-q:v", "3"}},
        {"raw.avi", {160, 120}, 25, 2, 1, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
        {"mpeg1.mpg", {320, 240}, 25, 2, 12, {"-c:v", "mpeg1video", "-g", "12", "-q:v", "3"}},
    };
    return all;
}

const Movie& shortMovie() { return movies().front(); }

QTemporaryDir& movieDir() {
    static QTemporaryDir dir;
    return dir;
}

// Made once for the whole run, in a folder removed at exit; empty when ffmpeg failed.
QString madeOnce(const QString& name, const std::function<QStringList()>& arguments) {
    static std::map<QString, bool> made;
    const QString path = movieDir().filePath(name);
    auto [it, fresh] = made.try_emplace(name, false);
    if (fresh) it->second = runFfmpeg(arguments() << path);
    return it->second ? path : QString();
}

QString moviePath(const Movie& movie) {
    return madeOnce(QString::fromLatin1(movie.name), [&] {
        return QStringList{"-f", "lavfi", "-i", numberedSource(movie.size, movie.rate), "-t",
                           QString::number(movie.seconds)} +
               movie.encoding;
    });
}

QString tonePath() {
    return madeOnce("tone.wav", [] {
        return QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:a", "pcm_s16le"};
    });
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A test I/O procedure for names ending in ".tst+": it serves the file named without the "+",
// every byte XORed with the context the opener passes. The files it reads are stored XORed,
// so only bytes that came through it (with the right context) make a movie.
int64_t xorIoProc(hv::MMIOINFO* info, unsigned message, intptr_t param1, intptr_t param2) {
    const int fd = int(info->adwInfo[0]);
    switch (message) {
    case hv::MMIOM_OPEN: {
        std::string name = reinterpret_cast<const char*>(param1);
        if (name.empty() || name.back() != '+') return -1;
        name.pop_back();
        const int opened = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (opened < 0) return -1;
        info->adwInfo[0] = opened;
        return 0;
    }
    case hv::MMIOM_READ: {
        auto* bytes = reinterpret_cast<unsigned char*>(param1);
        const ssize_t got = ::read(fd, bytes, size_t(param2));
        for (ssize_t i = 0; i < got; ++i) bytes[i] ^= static_cast<unsigned char>(info->adwInfo[1]);
        return got;
    }
    case hv::MMIOM_SEEK: {
        const int whence = param2 == 0 ? SEEK_SET : param2 == 1 ? SEEK_CUR : SEEK_END;
        return ::lseek(fd, off_t(param1), whence);
    }
    case hv::MMIOM_CLOSE: return ::close(fd);
    default: return -1;
    }
}

constexpr intptr_t kXorKey = 0x5a;

class XorProcedure {
public:
    XorProcedure() { hv::mmioInstallIOProc(code(), xorIoProc, hv::MMIO_INSTALLPROC); }
    ~XorProcedure() { hv::mmioInstallIOProc(code(), xorIoProc, hv::MMIO_REMOVEPROC); }
    static hv::FOURCC code() { return hv::mmioStringToFOURCC("TST", 0); }

    // The movie stored XORed next to it; the name to give the mmio layer.
    static QString store(const QString& path) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) return {};
        QByteArray bytes = in.readAll();
        for (char& c : bytes) c = char(c ^ kXorKey);
        const QString stored = path.section('.', 0, -2) + ".tst";
        return writeFile(stored, bytes) ? stored + "+" : QString();
    }
};

// A paused seek that has settled: the picture and the position agree on the frame.
::testing::AssertionResult seekShows(MediaPlayer& player, int64_t position, int frame) {
    player.setPosition(position);
    if (eventually([&] { return shownFrame(player) == frame; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "seek to " << position << " shows frame " << shownFrame(player)
                                         << ", not " << frame;
}

class PlayerMovieTest : public ::testing::TestWithParam<Movie> {
protected:
    void SetUp() override {
        path = moviePath(GetParam());
        ASSERT_FALSE(path.isEmpty()) << "ffmpeg could not make " << GetParam().name;
        player.setFileName(path);
        ASSERT_TRUE(player.open()) << player.errorText().toStdString();
    }

    QString path;
    MediaPlayer player;
};

TEST_P(PlayerMovieTest, OpensPausedOnTheFirstFrameAtItsNaturalSize) {
    const Movie& movie = GetParam();
    EXPECT_TRUE(player.isOpen());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.errorText().isEmpty());
    EXPECT_EQ(player.displayRect(), QRect(QPoint(0, 0), movie.size));

    EXPECT_EQ(player.timeFormat(), Format::Milliseconds);
    EXPECT_EQ(player.length(), movie.seconds * 1000);
    EXPECT_EQ(player.position(), 0);
    player.setTimeFormat(Format::Frames);
    EXPECT_EQ(player.length(), movie.frames());
    EXPECT_EQ(player.position(), 0);

    const QImage picture = player.screenshot();
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    EXPECT_EQ(picture.size(), movie.size);
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 255); // Format_RGB32 requires opaque pixels
    EXPECT_EQ(frameNumberShown(picture), 0);
}

TEST_P(PlayerMovieTest, ExactSeeksShowThePictureAtThePosition) {
    const Movie& movie = GetParam();
    const int64_t k = movie.keyInterval;
    const int64_t last = movie.frames() - 1;

    // Around key frames, backwards and forwards, both ends, and again to where it is.
    player.setTimeFormat(Format::Frames);
    for (int64_t n : {k + 1, 2 * k - 1, int64_t(1), last, int64_t(0), last - 1, k, k}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(seekShows(player, n, int(n)));
        EXPECT_EQ(player.position(), n);
    }
    // A frame at 30 a second starts between two milliseconds; a seek to the millisecond the
    // position reports shows that frame.
    player.setTimeFormat(Format::Milliseconds);
    for (int64_t n : {k + 2, int64_t(movie.rate) + 1, 3 * k + 1}) {
        SCOPED_TRACE(n);
        const int64_t ms = std::llround(double(n) * 1000 / movie.rate);
        ASSERT_TRUE(seekShows(player, ms, int(n)));
        EXPECT_EQ(player.position(), ms);
    }
    ASSERT_TRUE(seekShows(player, -40, 0));
    EXPECT_EQ(player.position(), 0);

    // The slider's end and beyond: the last picture, and the position is the length.
    for (Format format : {Format::Milliseconds, Format::Frames}) {
        player.setTimeFormat(format);
        for (int64_t beyond : {0, 1, 1000}) {
            SCOPED_TRACE(beyond);
            ASSERT_TRUE(seekShows(player, 0, 0));
            ASSERT_TRUE(seekShows(player, player.length() + beyond, int(last)));
            EXPECT_EQ(player.position(), player.length());
            EXPECT_FALSE(player.isPlaying());
        }
    }
}

TEST_P(PlayerMovieTest, WaitingForAPositionReturnsWithItsPictureOnDisplay) {
    const Movie& movie = GetParam();
    const int64_t k = movie.keyInterval;
    const int64_t last = movie.frames() - 1;
    player.setTimeFormat(Format::Frames);
    EXPECT_TRUE(player.waitForPosition(0)); // nothing under way

    // No event loop runs here: the wait alone brings each picture. Several seeks sent at once
    // end on the last of them; the slider's end shows the last picture.
    const struct {
        std::vector<int64_t> seeks;
        int64_t shown, position;
    } cases[] = {
        {{last}, last, last},
        {{k + 1}, k + 1, k + 1},
        {{0}, 0, 0},
        {{last, 1, k + 2}, k + 2, k + 2},
        {{k + 1, movie.frames()}, last, movie.frames()},
        {{movie.frames(), 1}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "to " << c.seeks.back() << " after " << c.seeks.size() - 1 << " more");
        for (int64_t n : c.seeks) player.setPosition(n);
        ASSERT_TRUE(player.waitForPosition(20000));
        EXPECT_EQ(shownFrame(player), c.shown);
        EXPECT_EQ(player.position(), c.position);
        EXPECT_TRUE(player.waitForPosition(0));
    }

    player.setPosition(k + 1);
    player.close();
    EXPECT_FALSE(player.waitForPosition(1000));
}

TEST_P(PlayerMovieTest, StepsForwardAndBackByTheFramesAsked) {
    const Movie& movie = GetParam();
    const int64_t k = movie.keyInterval;
    const int64_t last = movie.frames() - 1;
    player.setTimeFormat(Format::Frames);
    ASSERT_TRUE(seekShows(player, k + 1, int(k + 1)));

    // A waiting step returns with its frame on display: no polling here.
    const struct {
        bool forward;
        int frames;
        int64_t expected;
    } steps[] = {
        {false, 1, k}, {false, 1, k - 1}, {true, 1, k}, {true, 3, k + 3}, {false, 2, k + 1}, {true, 1, k + 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.forward ? "step " : "back ") << s.frames);
        player.setFrames(s.frames);
        s.forward ? player.step() : player.back();
        EXPECT_EQ(shownFrame(player), s.expected);
        EXPECT_EQ(player.position(), s.expected);
        EXPECT_FALSE(player.isPlaying());
    }

    // Neither end moves further.
    player.setFrames(1);
    ASSERT_TRUE(seekShows(player, 0, 0));
    player.back();
    EXPECT_EQ(shownFrame(player), 0);
    EXPECT_EQ(player.position(), 0);
    ASSERT_TRUE(seekShows(player, last, int(last)));
    player.step();
    EXPECT_EQ(shownFrame(player), last);
    player.step();
    EXPECT_EQ(shownFrame(player), last);
    EXPECT_FALSE(player.isPlaying());
    // From the slider's end, the step back goes to the picture before the last.
    ASSERT_TRUE(seekShows(player, 0, 0));
    ASSERT_TRUE(seekShows(player, movie.frames(), int(last)));
    player.step();
    EXPECT_EQ(player.position(), movie.frames());
    player.back();
    EXPECT_EQ(shownFrame(player), last - 1);
    EXPECT_EQ(player.position(), last - 1);
}

TEST_P(PlayerMovieTest, ReadsThroughTheMmioLayerWhatItPlaysFromTheFile) {
    const Movie& movie = GetParam();
    const int frame = int(movie.frames() / 2 + 1);
    player.setTimeFormat(Format::Frames);
    ASSERT_TRUE(seekShows(player, frame, frame));
    const QImage expected = player.screenshot();

    const XorProcedure procedure;
    const QString xorName = XorProcedure::store(path);
    ASSERT_FALSE(xorName.isEmpty());
    const struct {
        const char* what;
        QString name;
        intptr_t context;
    } cases[] = {
        {"ordinary file", path, 0},
        {"test procedure", xorName, kXorKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MediaPlayer viaMmio;
        viaMmio.setDeviceType(MediaPlayer::DeviceType::AVIVideo);
        viaMmio.setFileName(c.name);
        viaMmio.setSourceContext(c.context);
        ASSERT_TRUE(viaMmio.open()) << viaMmio.errorText().toStdString();
        EXPECT_EQ(viaMmio.displayRect(), player.displayRect());
        EXPECT_EQ(viaMmio.length(), movie.seconds * 1000);
        viaMmio.setTimeFormat(Format::Frames);
        EXPECT_EQ(viaMmio.length(), player.length());
        EXPECT_EQ(shownFrame(viaMmio), 0);
        ASSERT_TRUE(seekShows(viaMmio, frame, frame));
        EXPECT_TRUE(viaMmio.screenshot() == expected);
        // Backwards too, which makes mpv seek in the stream.
        ASSERT_TRUE(seekShows(viaMmio, 1, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, PlayerMovieTest, ::testing::ValuesIn(movies()), [](const auto& info) {
    return QString::fromLatin1(info.param.name).replace('.', '_').toStdString();
});

TEST(MediaPlayerTest, PlayingToTheEndSignalsOnceThenPlayStartsAgain) {
    const Movie& movie = shortMovie();
    MediaPlayer player;
    player.setFileName(moviePath(movie));
    ASSERT_TRUE(player.open()) << player.errorText().toStdString();
    QSignalSpy ends(&player, &MediaPlayer::endReached);

    // Stopping halts where it is.
    player.play();
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    const int64_t halted = player.position();
    EXPECT_LT(halted, player.length());
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(player.position(), halted);

    player.setTimeFormat(Format::Frames);
    const int64_t last = movie.frames() - 1;
    ASSERT_TRUE(seekShows(player, last - 8, int(last - 8)));
    player.play();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(ends.wait(20000));
    EXPECT_EQ(ends.count(), 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(shownFrame(player), last);
    EXPECT_EQ(player.position(), movie.frames());
    player.setTimeFormat(Format::Milliseconds);
    EXPECT_EQ(player.position(), movie.seconds * 1000);
    EXPECT_EQ(player.position(), player.length());

    // Play at the end starts from the beginning and plays through to the end once more.
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(eventually([&] { return player.position() < player.length() / 2; })) << player.position();
    ASSERT_TRUE(ends.wait(20000));
    EXPECT_EQ(ends.count(), 2);
    EXPECT_EQ(player.position(), player.length());

    // An end reached by seeking while halted is no news, and play still rewinds from there.
    ASSERT_TRUE(seekShows(player, 0, 0));
    ASSERT_TRUE(seekShows(player, player.length(), int(last)));
    EXPECT_EQ(player.position(), player.length());
    QCoreApplication::processEvents();
    EXPECT_EQ(ends.count(), 2);
    player.play();
    EXPECT_TRUE(eventually([&] { return player.position() < player.length() / 2; })) << player.position();
    player.stop();
    EXPECT_EQ(ends.count(), 2);
}

TEST(MediaPlayerTest, FilesThatAreNoMoviesFailNamingTheFileAndThePlayerStaysUsable) {
    const QString good = moviePath(shortMovie());
    ASSERT_FALSE(good.isEmpty());
    const XorProcedure procedure;
    const QString xorName = XorProcedure::store(good);
    ASSERT_FALSE(xorName.isEmpty());

    QTemporaryDir dir;
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator random(20240611);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(writeFile(dir.filePath("noise.avi"), noise));
    ASSERT_TRUE(writeFile(dir.filePath("notes.avi"), "Shopping list:\nbread\nmilk\n"));
    ASSERT_TRUE(writeFile(dir.filePath("empty.avi"), {}));

    using Device = MediaPlayer::DeviceType;
    const struct {
        const char* what;
        Device device;
        QString name;
        intptr_t context;
    } cases[] = {
        {"random bytes", Device::AutoSelect, dir.filePath("noise.avi"), 0},
        {"text", Device::AutoSelect, dir.filePath("notes.avi"), 0},
        {"empty", Device::AutoSelect, dir.filePath("empty.avi"), 0},
        {"missing", Device::AutoSelect, dir.filePath("missing.avi"), 0},
        {"random bytes via mmio", Device::AVIVideo, dir.filePath("noise.avi"), 0},
        {"missing via mmio", Device::AVIVideo, dir.filePath("missing.avi"), 0},
        {"no such procedure", Device::AVIVideo, "x.nope+", 0},
        {"procedure given the wrong context", Device::AVIVideo, xorName, kXorKey ^ 0x11},
    };
    MediaPlayer player;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        player.setDeviceType(c.device);
        player.setFileName(c.name);
        player.setSourceContext(c.context);
        EXPECT_FALSE(player.open());
        const QString fileName = c.name.section('/', -1);
        const QString error = player.errorText();
        EXPECT_TRUE(error.startsWith("Cannot open " + fileName + ": ")) << error.toStdString();
        EXPECT_GT(error.size(), QString("Cannot open " + fileName + ": ").size()) << error.toStdString();
        EXPECT_FALSE(error.contains(dir.path())) << error.toStdString();
        EXPECT_FALSE(player.isOpen());
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.length(), 0);
        EXPECT_EQ(player.position(), 0);
        EXPECT_TRUE(player.screenshot().isNull());
        player.play();
        player.step();
        EXPECT_FALSE(player.isPlaying());

        player.setDeviceType(Device::AutoSelect);
        player.setFileName(good);
        ASSERT_TRUE(player.open()) << player.errorText().toStdString();
        EXPECT_TRUE(player.errorText().isEmpty());
        EXPECT_EQ(shownFrame(player), 0);
    }
}

TEST(MediaPlayerTest, SoundWithoutPictureOpensAtSizeZero) {
    const QString tone = tonePath();
    ASSERT_FALSE(tone.isEmpty());
    MediaPlayer player;
    player.setFileName(tone);
    ASSERT_TRUE(player.open()) << player.errorText().toStdString();
    EXPECT_EQ(player.displayRect(), QRect(0, 0, 0, 0));
    EXPECT_EQ(player.length(), 2000);
    player.setTimeFormat(Format::Frames);
    EXPECT_EQ(player.length(), 50); // no frame rate: counted at 25 a second
    EXPECT_EQ(player.position(), 0);
    EXPECT_TRUE(player.screenshot().isNull());
    // No picture to step to; the step returns at once all the same.
    player.step();
    player.back();
    EXPECT_TRUE(player.isOpen());
    ASSERT_TRUE(eventually([&] { return player.position() == 0; }));
}

// Collects Qt's warnings (and worse) while it lives.
class WarningCatcher {
public:
    WarningCatcher() {
        caught().clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg) caught().push_back(text.toStdString());
        });
    }
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& caught() {
        static std::vector<std::string> messages;
        return messages;
    }

private:
    QtMessageHandler previous_;
};

// The picture is drawn into a widget Qt owns, a plain child of the panel (no window of its own on
// any platform), which shows the frame on display scaled to the display rectangle.
// A phone's portrait video (landscape pictures, a display matrix turning them a quarter) is
// drawn upright, at its turned size, into the widget: mpv's software renderer cannot turn a
// picture and aborted the program on such a movie. FrameSource, which the thumbnail dialogs
// draw from, turns it the same way.
TEST(MediaPlayerTest, DrawsAPortraitPhoneVideoUpright) {
    QTemporaryDir dir;
    const QString landscape = dir.filePath("landscape.mp4"), phone = dir.filePath("phone.mp4");
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", numberedSource({320, 240}, 25), "-f", "lavfi", "-i", "sine", "-t", "2",
                           "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", landscape}));
    ASSERT_TRUE(runFfmpeg({"-i", landscape, "-c", "copy", "-metadata:s:v:0", "rotate=90", phone}));
    // Shown turned a quarter anticlockwise: a quarter clockwise stands it back on its band.
    const auto number = [](const QImage& shown) {
        const QImage back = shown.transformed(QTransform().rotate(90));
        return frameNumberShown(back, kBand * back.height() / 240);
    };

    QWidget panel;
    panel.resize(400, 400);
    panel.show();
    MediaPlayer player;
    player.setDisplay(&panel);
    player.setFileName(phone);
    ASSERT_TRUE(player.open()) << player.errorText().toStdString();
    EXPECT_EQ(player.displayRect(), QRect(0, 0, 240, 320));
    EXPECT_EQ(player.shownPicture().size(), QSize(240, 320));
    EXPECT_EQ(number(player.shownPicture()), 0);
    EXPECT_EQ(number(player.screenshot()), 0);
    player.setTimeFormat(Format::Frames);
    player.setPosition(30);
    ASSERT_TRUE(player.waitForPosition(10000));
    ASSERT_TRUE(eventually([&] { return number(player.shownPicture()) == 30; }));
    // Drawn at another size, still upright.
    player.setDisplayRect(QRect(0, 0, 150, 200));
    EXPECT_EQ(player.shownPicture().size(), QSize(150, 200));
    EXPECT_EQ(number(player.shownPicture()), 30);
    player.close();
}

// Phones record at a variable frame rate: the frame the thumbnail dialogs show for a time is the
// one the player shows at that time.
TEST(MediaPlayerTest, VariableFrameRateFramesAgreeWithThePlayer) {
    QTemporaryDir dir;
    const QString movie = dir.filePath("vfr.mp4");
    // Frames 0-24 a 25th of a second apart, then a 10th: 25 frames in the first second, 10 in
    // each after.
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-t", "2", "-i", numberedSource({320, 240}, 25), "-vf",
                           "settb=1/1000,setpts='if(lt(N,25),N/25,1+(N-25)/10)/TB'", "-fps_mode", "vfr", "-c:v",
                           "libx264", "-preset", "ultrafast", "-g", "10", movie}));
    MediaPlayer player;
    player.setFileName(movie);
    ASSERT_TRUE(player.open()) << player.errorText().toStdString();
    hv::FrameSource frames;
    QString error;
    ASSERT_TRUE(frames.open(movie, &error)) << error.toStdString();
    for (const int ms : {480, 1000, 1250, 2030, 2690, 3450}) {
        SCOPED_TRACE(ms);
        player.setPosition(ms);
        ASSERT_TRUE(player.waitForPosition(10000));
        const int shown = frameNumberShown(player.screenshot());
        ASSERT_GE(shown, 0);
        // Past the last picture's start (3.4 s) both keep the last picture.
        EXPECT_EQ(frames.seekToTime(int64_t(ms) * 10000), ms <= 3400);
        EXPECT_EQ(frameNumberShown(frames.currentImage()), shown);
    }
}

TEST(MediaPlayerTest, DrawsIntoAChildWidgetThatTheDisplayMayOutlive) {
    const QString good = moviePath(shortMovie());
    ASSERT_FALSE(good.isEmpty());
    const WarningCatcher warnings;

    auto panel = std::make_unique<QWidget>();
    panel->resize(400, 300);
    panel->show();
    auto player = std::make_unique<MediaPlayer>();
    player->setDisplay(panel.get());
    player->setFileName(good);
    ASSERT_TRUE(player->open()) << player->errorText().toStdString();

    const QList<QWidget*> children = panel->findChildren<QWidget*>();
    ASSERT_EQ(children.size(), 1);
    QWidget* video = children.front();
    EXPECT_EQ(video, player->videoWidget());
    EXPECT_FALSE(video->testAttribute(Qt::WA_NativeWindow));
    EXPECT_FALSE(video->internalWinId());
    for (Qt::WidgetAttribute attribute :
         {Qt::WA_OpaquePaintEvent, Qt::WA_NoSystemBackground, Qt::WA_TransparentForMouseEvents})
        EXPECT_TRUE(video->testAttribute(attribute)) << attribute;
    EXPECT_TRUE(video->isVisible());
    EXPECT_EQ(video->geometry(), QRect(0, 0, 320, 240));
    EXPECT_EQ(frameNumberShown(video->grab().toImage()), 0);

    // A seek while halted: the widget shows the new frame, drawn at the rectangle's size.
    player->setTimeFormat(Format::Frames);
    player->setPosition(37);
    ASSERT_TRUE(player->waitForPosition(10000));
    ASSERT_TRUE(eventually([&] { return frameNumberShown(player->shownPicture()) == 37; }));
    player->setDisplayRect(QRect(10, 20, 200, 100));
    EXPECT_EQ(video->geometry(), QRect(10, 20, 200, 100));
    EXPECT_EQ(player->displayRect(), QRect(10, 20, 200, 100));
    EXPECT_EQ(player->shownPicture().size(), QSize(200, 100));
    {
        // Opaque wherever it is composed: the byte Qt reads as alpha is set in every pixel.
        const QImage picture = player->shownPicture();
        int transparent = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) transparent += picture.constScanLine(y)[4 * x + 3] != 0xff;
        EXPECT_EQ(transparent, 0);
    }
    const QImage shown = video->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(200, 100));
    // Painted 1:1: the widget shows the picture drawn at its new size, not the one of the old
    // size scaled.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32),
              player->shownPicture().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(frameNumberShown(shown, kBand * 100 / 240), 37);
    EXPECT_EQ(shownFrame(*player), 37); // the decoder's picture keeps its own size

    player->close();
    player->close();
    EXPECT_FALSE(player->isOpen());
    EXPECT_EQ(player->displayRect(), QRect(10, 20, 200, 100));
    EXPECT_FALSE(video->isVisible());
    EXPECT_TRUE(player->shownPicture().isNull());
    player->play();
    player->setPosition(10);
    EXPECT_TRUE(player->screenshot().isNull());

    // Open again into the same child, then the panel goes after the close.
    ASSERT_TRUE(player->open()) << player->errorText().toStdString();
    EXPECT_EQ(panel->findChildren<QWidget*>().size(), 1);
    player->close();
    panel.reset();
    QCoreApplication::processEvents();
    player->setDisplayRect(QRect(0, 0, 50, 50));
    ASSERT_TRUE(player->open()) << player->errorText().toStdString(); // no display: still decodes
    EXPECT_EQ(shownFrame(*player), 0);
    player.reset(); // the destructor closes

    // A panel going while its movie is open takes the movie with it.
    panel = std::make_unique<QWidget>();
    player = std::make_unique<MediaPlayer>();
    player->setDisplay(panel.get());
    player->setFileName(good);
    ASSERT_TRUE(player->open()) << player->errorText().toStdString();
    panel.reset();
    EXPECT_FALSE(player->isOpen());
    player.reset();

    EXPECT_TRUE(WarningCatcher::caught().empty()) << WarningCatcher::caught().front();
}

// mpv waits only so long for a frame to be drawn, then takes it as shown. A program busy for
// longer right after a paused seek still shows the frame the seek went to, once it is free.
TEST(MediaPlayerTest, APausedSeekIsShownAlsoAfterTheProgramWasBusy) {
    const QString good = moviePath(shortMovie());
    ASSERT_FALSE(good.isEmpty());
    QWidget panel;
    panel.resize(320, 240);
    panel.show();
    MediaPlayer player;
    player.setDisplay(&panel);
    player.setFileName(good);
    ASSERT_TRUE(player.open()) << player.errorText().toStdString();
    player.setTimeFormat(Format::Frames);
    for (const int frame : {30, 12}) {
        player.setPosition(frame);
        QThread::msleep(1500); // the UI thread does not come round to drawing meanwhile
        EXPECT_TRUE(eventually([&] { return frameNumberShown(player.shownPicture()) == frame; }))
            << frame << " " << frameNumberShown(player.shownPicture());
    }
}

} // namespace

int main(int argc, char** argv) { return hvtest::RunPlayerTests(argc, argv); }
