// Halvanto's player window on a real Wayland compositor (Weston, headless, software rendering):
// the Play command on an encrypted container, a seek with the slider while paused, and the frame
// that the compositor then shows, read back from its own screenshot.
//
// A picture that mpv draws where the compositor does not look (it once drew into an X11 window
// id, which Wayland never shows) leaves the panel blank while the window, its controls and
// mpv's clock all work; only the compositor's output tells. Weston's headless backend takes no
// input from outside, so the test drives the window from inside and only looks from outside.
//
// Run inside a Weston session with QT_QPA_PLATFORM=wayland (tests/e2e/run_in_weston.py does
// both). With HV_SCREENSHOTS set to a folder, the screenshot, cropped to the windows, is saved
// there as wayland-player.png.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <vector>

#include "core/cryptfile.h"
#include "core/prng.h"
#include "main/filetreeview.h"
#include "main/mainwindow.h"
#include "media/mediaplayer.h"
#include "media/videoview.h"
#include "player/player.h"
#include "support/numberedframes.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ScriptedPrompt;

namespace {

constexpr QSize kMovie(320, 240);
constexpr int kRate = 25;
constexpr QRgb kBackground = qRgb(0x80, 0x80, 0x80); // the desktop of run_in_weston.py's session

// The compositor's whole output, as weston-screenshooter saves it into its working folder.
QImage Screenshot(const QString& folder) {
    QDir work(folder);
    for (const QString& old : work.entryList({"*.png"}, QDir::Files)) work.remove(old);
    QProcess shooter;
    shooter.setWorkingDirectory(folder);
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(60000) || shooter.exitCode() != 0) {
        qWarning() << "weston-screenshooter:" << shooter.readAllStandardError();
        return {};
    }
    const QStringList shots = work.entryList({"wayland-screenshot-*.png"}, QDir::Files);
    return shots.size() == 1 ? QImage(work.filePath(shots.first())).convertToFormat(QImage::Format_RGB32) : QImage();
}

bool Saturated(const QImage& image, int x, int y) {
    if (!image.rect().contains(x, y)) return false;
    const QRgb c = image.pixel(x, y);
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    return std::max({r, g, b}) - std::min({r, g, b}) > 120;
}

// Where the test picture is on the screen (as tests/e2e/wlsession.py finds it): its colour bars
// run along its top from 1/8 to 7/8 of its width, side by side, one large block of saturated
// colours; the icons and buttons of the windows are saturated too, but small and apart from each
// other. The largest block gives the picture's place and scale, the aspect ratio its height (the
// panel around the picture is as black as parts of the picture).
QRect PictureRect(const QImage& image) {
    constexpr int reach = 6, step = 2;
    const int columns = (image.width() + step - 1) / step, rows = (image.height() + step - 1) / step;
    std::vector<char> inside(size_t(columns) * rows, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int x = c * step, y = r * step;
            inside[size_t(r) * columns + c] =
                Saturated(image, x, y) && Saturated(image, x - reach, y - reach) &&
                Saturated(image, x + reach, y - reach) && Saturated(image, x - reach, y + reach) &&
                Saturated(image, x + reach, y + reach);
        }
    QRect best;
    int bestCount = 0;
    std::vector<QPoint> todo;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (!inside[size_t(r) * columns + c]) continue;
            inside[size_t(r) * columns + c] = 0;
            todo.assign(1, QPoint(c, r));
            QRect block;
            int count = 0;
            while (!todo.empty()) {
                const QPoint at = todo.back();
                todo.pop_back();
                ++count;
                block |= QRect(at * step, QSize(1, 1));
                for (const QPoint n : {at + QPoint(1, 0), at - QPoint(1, 0), at + QPoint(0, 1), at - QPoint(0, 1)}) {
                    if (n.x() < 0 || n.y() < 0 || n.x() >= columns || n.y() >= rows) continue;
                    char& in = inside[size_t(n.y()) * columns + n.x()];
                    if (in) {
                        in = 0;
                        todo.push_back(n);
                    }
                }
            }
            if (count > bestCount) bestCount = count, best = block;
        }
    if (bestCount < 200) return {}; // the bars of a picture at half size still make over a thousand
    const int left = best.left() - reach, right = best.right() + reach + 1, top = best.top() - reach;
    const int width = qRound((right - left) * 8.0 / 6.0);
    return {left - qRound(width / 8.0), top, width, qRound(width * double(kMovie.height()) / kMovie.width())};
}

// The windows: everything that is not the desktop.
QRect WindowsRect(const QImage& image) {
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != kBackground) r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace

class WaylandPlayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir;

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("wayland"))
            QSKIP("needs a Wayland compositor (run through tests/e2e/run_in_weston.py)");
        QVERIFY(tmp.isValid());
        dir = QDir(tmp.path()).canonicalPath();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                hvtest::numberedSource(kMovie, kRate), "-t", "4", "-c:v", "mjpeg",
                                                "-q:v", "3", dir + "/numbered.avi"});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        EncryptJob job{dir + "/numbered.avi", dir + "/numbered.hvx", {}, {}, "pw"};
        PrngState prng;
        PrngSeedFromTime(prng, 8);
        CurrentMovie m;
        QVERIFY(EncryptMovieFile(job, prng, m, {}).ok());
        QVERIFY(QDir().mkpath(dir + "/shots"));
    }

    // Play the container, pause, move the slider to 1 s: the compositor shows frame 25.
    void seekShowsThatFrame() {
        AppState app;
        app.store = std::make_unique<QSettings>(tmp.filePath("play.conf"), QSettings::IniFormat);
        app.settings.AutoStartMovie = true;
        ScriptedPrompt prompt;
        prompt.passwordAnswers = {QString("pw")};
        TForm1 w(app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.fileTree()->revealPath(dir + "/numbered.hvx"));
        w.fileTree()->setFocus();

        // The player runs modally inside the Play command: the steps run from its event loop once
        // it shows, each waiting for what it needs, and leave their findings here. Should the
        // player never show or never close, the watchdog ends the Play command.
        QString failure = QStringLiteral("the player did not show");
        QImage shot;
        QRect picture;
        int shown = -1, rendered = -1;
        const int target = 1000, frame = target * kRate / 1000;
        QTimer poll, watchdog;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            TPlayerForm* p = w.playerForm();
            if (!p || !p->isVisible()) return;
            poll.stop();
            failure.clear();
            auto fail = [&](const QString& why) {
                failure = why;
                p->close();
            };
            if (!QTest::qWaitFor([&] { return p->videoReady() && p->playing(); }, 30000))
                return fail("the player did not start playing");
            MediaPlayer* media = p->mediaPlayer();
            if (!QTest::qWaitFor([&] { return media->position() > 0; }, 30000)) return fail("the movie did not move");
            p->findChild<QToolButton*>(QStringLiteral("PauseBtn"))->click();
            if (p->playing()) return fail("the movie did not pause");
            p->findChild<QSlider*>(QStringLiteral("TrackBar1"))->setValue(target);
            if (!QTest::qWaitFor([&] { return std::abs(media->position() - target) <= 40; }, 30000))
                return fail(QString("the seek did not reach %1 ms (at %2)").arg(target).arg(media->position()));
            // The compositor shows the sought frame once the player has drawn it and the window
            // has committed it: look until it does, within a generous limit (what is seen last is
            // reported below).
            (void)QTest::qWaitFor(
                [&] {
                    shot = Screenshot(dir + "/shots");
                    picture = shot.isNull() ? QRect() : PictureRect(shot);
                    shown = picture.isValid()
                                ? hvtest::frameNumberShown(shot.copy(picture),
                                                           hvtest::kBand * picture.height() / kMovie.height())
                                : -1;
                    return std::abs(shown - frame) <= 1;
                },
                30000);
            if (p->playing()) failure = "the movie played on after the seek";
            // Where a wrong frame got stuck: in the picture the player rendered, or between its
            // window and the compositor.
            for (QWidget* child : p->findChildren<QWidget*>())
                if (auto* view = dynamic_cast<SoftwareVideoView*>(child); view && !view->picture().isNull())
                    rendered = hvtest::frameNumberShown(
                        view->picture(), hvtest::kBand * view->picture().height() / kMovie.height());
            p->close();
        });
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this, [&] {
            if (failure.isEmpty()) failure = "the player did not close";
            if (TPlayerForm* p = w.playerForm()) p->close();
        });
        poll.start();
        watchdog.start(180000);
        w.findChild<QAction*>(QStringLiteral("Play1"))->trigger();
        watchdog.stop();
        QVERIFY(!w.playerForm() || !w.playerForm()->isVisible());

        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(!shot.isNull(), "weston-screenshooter took no screenshot");
        const QString artifact = keep(shot, "wayland-player-full.png");
        QVERIFY2(picture.isValid(), qPrintable("the screen shows no movie picture; screenshot " + artifact));
        QVERIFY2(std::abs(shown - frame) <= 1, qPrintable(QString("the picture at (%1,%2 %3x%4) shows frame %5, not %6; "
                                                                  "the player's own picture shows %8; screenshot kept as %7")
                                                              .arg(picture.x())
                                                              .arg(picture.y())
                                                              .arg(picture.width())
                                                              .arg(picture.height())
                                                              .arg(shown)
                                                              .arg(frame)
                                                              .arg(artifact)
                                                              .arg(rendered)));
        qInfo().noquote() << "frame" << shown << "shown at" << picture << "; screenshot" << artifact;
        const QString docs = qEnvironmentVariable("HV_SCREENSHOTS");
        if (!docs.isEmpty()) QVERIFY(shot.copy(WindowsRect(shot)).save(docs + "/wayland-player.png"));
    }

    // The window of a movie as large as the output, shown for the first time: the whole window,
    // the compositor's frame and Qt's own title bar included, fits the output's available area.
    void firstSizeFitsTheOutput() {
        const QString large = dir + "/large.avi";
        QVERIFY(MakeMovie(large, QSize(1280, 720)));
        TPlayerForm player(Quiet());
        QVERIFY(OpenAndShow(player, large));
        const QRect available = player.screen()->availableGeometry();
        // What the compositor shows: the whole window on the output.
        QImage shot;
        const bool inside = QTest::qWaitFor(
            [&] {
                shot = Screenshot(dir + "/shots");
                return WindowsRect(shot).size() == FrameSize(player);
            },
            10000);
        const QString kept = keep(shot, "wayland-first-size.png");
        QVERIFY2(inside, qPrintable(QString("%1 on the screen, the window's frame is %2x%3; screenshot %4")
                                        .arg(Describe(WindowsRect(shot)))
                                        .arg(FrameSize(player).width())
                                        .arg(FrameSize(player).height())
                                        .arg(kept)));
        QTRY_VERIFY2(available.size().expandedTo(FrameSize(player)) == available.size(),
                     qPrintable(QString("frame %1x%2 on %3x%4")
                                    .arg(FrameSize(player).width())
                                    .arg(FrameSize(player).height())
                                    .arg(available.width())
                                    .arg(available.height())));
        player.close();
    }

    // Full screen and back, twice in a row: each time the window returns to the size it had, all
    // of it on the output, and each full screen covers the whole output.
    void fullScreenReturnsToItsSize() {
        TPlayerForm player(Quiet());
        QVERIFY(OpenAndShow(player, dir + "/numbered.avi"));
        const QSize windowed = player.size();
        const QSize frame = FrameSize(player);
        const QRect output = player.screen()->geometry();
        for (int round = 1; round <= 2; ++round) {
            player.ToggleFullScreen();
            QTRY_COMPARE(player.size(), output.size());
            QTRY_COMPARE(WindowsRect(Screenshot(dir + "/shots")), output);
            player.ToggleFullScreen();
            // What the compositor shows: the window at its size before, not at the full screen's.
            QImage shot;
            const bool shown = QTest::qWaitFor(
                [&] { return (shot = Screenshot(dir + "/shots"), WindowsRect(shot).size() == frame); }, 10000);
            const QString kept = keep(shot, QString("wayland-restored-%1.png").arg(round));
            QVERIFY2(shown,
                     qPrintable(QString("round %1: %2 on the screen, the window's frame was %3x%4; screenshot %5")
                                    .arg(round)
                                    .arg(Describe(WindowsRect(shot)))
                                    .arg(frame.width())
                                    .arg(frame.height())
                                    .arg(kept)));
            QTRY_COMPARE(player.size(), windowed);
            QTRY_COMPARE(FrameSize(player), frame);
        }
        player.close();
    }

private:
    // A player that waits to be told to play, as the Play command makes it.
    static PlayerChoices Quiet() {
        PlayerChoices choices;
        choices.autoStart = [] { return false; };
        return choices;
    }

    static bool MakeMovie(const QString& path, QSize size) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QString("testsrc=size=%1x%2:rate=5").arg(size.width()).arg(size.height()), "-t", "1", "-c:v",
                      "mjpeg", "-q:v", "10", path});
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
    }

    // Opens the movie and shows the player as the Play command does; true once the window is on
    // the screen with the picture fitted.
    static bool OpenAndShow(TPlayerForm& player, const QString& path) {
        MediaPlayer* media = player.mediaPlayer();
        media->setFileName(path);
        player.setMovieFileName(path);
        if (!media->open()) return false;
        player.show();
        return QTest::qWaitForWindowExposed(&player) && QTest::qWaitFor([&] { return player.videoReady(); }, 10000);
    }

    // The window with the frame Qt draws around it, as the compositor has it now.
    static QSize FrameSize(const TPlayerForm& player) { return player.windowHandle()->frameGeometry().size(); }

    static QString Describe(const QRect& r) {
        return QString("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    // The screenshot, where it outlives the test's temporary folder.
    static QString keep(const QImage& shot, const QString& name) {
        QString folder = qEnvironmentVariable("HV_ARTIFACTS");
        if (folder.isEmpty()) folder = QDir::tempPath() + "/halvanto-wayland-artifacts";
        QDir().mkpath(folder);
        const QString target = folder + "/" + name;
        return shot.save(target) ? target : QStringLiteral("(could not be saved)");
    }
};

QTEST_MAIN(WaylandPlayerTest)
#include "test_waylandplayer.moc"
