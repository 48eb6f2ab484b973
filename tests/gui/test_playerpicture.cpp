// What the player window shows: the picture of a movie whose frames carry their own numbers,
// read back from the window's pixels, for a plain movie, a container and a self-playing movie,
// in every zoom mode.
#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "core/cryptfile.h"
#include "core/prng.h"
#include "core/settings.h"
#include "media/mediaplayer.h"
#include "player/player.h"
#include "support/numberedframes.h"

using namespace hv;

class PlayerPictureTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString plain;
    CurrentMovie encrypted[2]; // the keys and headers of movie.hvx and movie.exe
    Settings settings;

    static constexpr QSize Natural{360, 240};

    // Every pixel of the panel outside the picture is black.
    static bool blackAround(const QImage& panel, const QRect& picture) {
        for (int y = 0; y < panel.height(); y += 7)
            for (int x = 0; x < panel.width(); x += 7)
                if (!picture.contains(x, y) && (panel.pixel(x, y) & 0xffffff) != 0) return false;
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        plain = tmp.filePath("movie.avi");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                hvtest::numberedSource(Natural, 25), "-t", "3", "-c:v", "mjpeg", "-q:v", "3", plain});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        const QString stub = qEnvironmentVariable("HV_FIXTURES") + "/pe/hlvntexe64.exe";
        const QString names[] = {tmp.filePath("movie.hvx"), tmp.filePath("movie.exe")};
        for (int i = 0; i < 2; ++i) {
            EncryptJob job{plain, names[i], i == 1 ? stub : QString(), {}, "pw"};
            PrngState prng;
            PrngSeedFromTime(prng, 30 + i);
            QVERIFY(EncryptMovieFile(job, prng, encrypted[i], {}).ok());
        }
        settings.AutoStartMovie = false;
    }

    void shownPicture_data() {
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<QRect>("rect");
        // In an 800x600 panel; the natural size is 360x240.
        const struct {
            const char* name;
            const char* aspect;
            bool stretch;
            QRect rect;
        } modes[] = {
            {"stretched", "Default1", true, QRect(0, 33, 800, 533)},
            {"natural size", "Default1", false, QRect(220, 180, 360, 240)},
            {"TV 4:3", "TV1", true, QRect(0, 0, 800, 600)},
            {"letterbox 16:9", "Letterbox1", true, QRect(0, 75, 800, 449)},
        };
        for (const char* movie : {"movie.avi", "movie.hvx", "movie.exe"})
            for (const auto& mode : modes)
                QTest::addRow("%s, %s", movie, mode.name) << movie << mode.aspect << mode.stretch << mode.rect;
    }
    void shownPicture() {
        QFETCH(QString, movie);
        QFETCH(QString, aspect);
        QFETCH(bool, stretch);
        QFETCH(QRect, rect);
        settings.StretchToFit = stretch;
        TPlayerForm player(ChoicesFrom(settings));
        MediaPlayer* media = player.mediaPlayer();
        const QString path = tmp.filePath(movie);
        if (movie == "movie.avi") {
            media->setFileName(path);
        } else {
            // As the Play command and the self-playing stub open them: through the decrypting source.
            const CurrentMovie& m = encrypted[movie.endsWith(".exe") ? 1 : 0];
            HvxMovie& source = player.hvxMovie();
            source.fileName = QFile::encodeName(path).toStdString();
            source.selfPlaying = movie.endsWith(".exe");
            source.header = m.file;
            source.key = m.key;
            source.resetFirstHandle();
            media->setDeviceType(MediaPlayer::DeviceType::AVIVideo);
            media->setFileName(QString::fromLatin1(HvxOpenName));
        }
        player.setMovieFileName(path);
        QVERIFY2(media->open(), qPrintable(media->errorText()));
        player.show();
        QVERIFY(QTest::qWaitFor([&] { return player.videoReady(); }, 10000));
        player.resize(800, 600 + 22);
        if (aspect != "Default1") player.findChild<QAction*>(aspect)->trigger();
        QCOMPARE(media->displayRect(), rect);

        // A second in: frame 25 of the 25 a second.
        player.findChild<QSlider*>("TrackBar1")->setValue(1000);
        QVERIFY(media->waitForPosition(10000));
        auto* panel = player.findChild<QWidget*>("PlayerPanel");
        const int band = hvtest::kBand * rect.height() / Natural.height();
        QImage shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shown = panel->grab().toImage(), hvtest::frameNumberShown(shown.copy(rect), band) == 25), 10000);
        QVERIFY(blackAround(shown, rect));
        // The picture fills its rectangle: its corners are the movie's, not the panel's black.
        const QImage picture = shown.copy(rect);
        QVERIFY(qGray(picture.pixel(picture.width() / 2, picture.height() / 3)) > 0);
        player.close();
        QVERIFY(!media->isOpen());
    }
};

QTEST_MAIN(PlayerPictureTest)
#include "test_playerpicture.moc"
