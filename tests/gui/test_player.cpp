// The player window and the Play command, offscreen, on movies the ffmpeg command-line tool
// makes, plain and encrypted.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>

#include "core/cryptfile.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/treedata.h"
#include "dialogs/progress.h"
#include "main/filetreeview.h"
#include "main/mainwindow.h"
#include "media/mediaplayer.h"
#include "player/player.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ScriptedPrompt;

class PlayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir;
    Settings settings;

    static bool Ffmpeg(const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + arguments);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

    bool makeMovie(const QString& name, const QString& size, int seconds) {
        return Ffmpeg({"-f", "lavfi", "-i", QString("testsrc=size=%1:rate=25").arg(size), "-t", QString::number(seconds),
                       "-c:v", "mjpeg", "-q:v", "5", dir + "/" + name});
    }

    // Opens the movie in a player window and shows it; the window stays open for the test.
    // The player follows this test's settings unless it is given choices of its own.
    std::unique_ptr<TPlayerForm> showPlayer(const QString& name, QSize panel = {}, bool noSlider = false,
                                            bool noResize = false, std::optional<PlayerChoices> choices = {}) {
        auto player = std::make_unique<TPlayerForm>(choices ? *choices : ChoicesFrom(settings));
        player->setNoSlider(noSlider);
        player->setNoResize(noResize);
        if (!openAndShow(*player, name)) return nullptr;
        if (panel.isValid()) {
            player->resize(panel.width(), panel.height() + 22);
            QTest::qWait(20);
        }
        return player;
    }

    bool openAndShow(TPlayerForm& player, const QString& name) {
        MediaPlayer* media = player.mediaPlayer();
        media->setDeviceType(MediaPlayer::DeviceType::AutoSelect);
        media->setFileName(dir + "/" + name);
        player.setMovieFileName(dir + "/" + name);
        if (!media->open()) {
            qWarning() << media->errorText();
            return false;
        }
        player.show();
        return QTest::qWaitFor([&] { return player.videoReady(); }, 5000);
    }

    template <typename T> static T* child(QObject* parent, const char* name) {
        return parent->findChild<T*>(QLatin1String(name));
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        dir = QDir(tmp.path()).canonicalPath();
        QVERIFY(makeMovie("m720.avi", "720x480", 1));
        QVERIFY(makeMovie("m640.avi", "640x480", 2));
        QVERIFY(makeMovie("long.avi", "320x240", 10));
        QVERIFY(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "1", dir + "/tone.wav"}));
        settings.AutoStartMovie = false;
    }

    void formatTime_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("milliseconds dropped") << qint64(59999) << "00:00:59";
        QTest::newRow("just under an hour") << qint64(3599999) << "00:59:59";
        QTest::newRow("1:32:05") << qint64(5525000) << "01:32:05";
        QTest::newRow("100 hours") << qint64(360000000) << "100:00:00";
    }
    void formatTime() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(TPlayerForm::FormatTime(ms), text);
    }

    void fitVideo_data() {
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("zoom");
        QTest::newRow("720x480 TV") << "m720.avi" << "TV1" << false << QSize(800, 600) << QRect(80, 60, 640, 480) << "";
        QTest::newRow("720x480 letterbox")
            << "m720.avi" << "Letterbox1" << false << QSize(800, 600) << QRect(40, 97, 720, 405) << "";
        QTest::newRow("640x480 letterbox")
            << "m640.avi" << "Letterbox1" << false << QSize(800, 600) << QRect(80, 120, 640, 360) << "";
        QTest::newRow("640x480 stretched")
            << "m640.avi" << "Default1" << true << QSize(800, 600) << QRect(0, 0, 800, 600) << "125% - ";
        QTest::newRow("640x480 not stretched")
            << "m640.avi" << "Default1" << false << QSize(800, 600) << QRect(80, 60, 640, 480) << "";
        QTest::newRow("640x480 wide panel")
            << "m640.avi" << "Default1" << true << QSize(1000, 600) << QRect(100, 0, 800, 600) << "125% - ";
    }
    void fitVideo() {
        QFETCH(QString, movie);
        QFETCH(QString, aspect);
        QFETCH(bool, stretch);
        QFETCH(QSize, panel);
        QFETCH(QRect, rect);
        QFETCH(QString, zoom);
        settings.StretchToFit = stretch;
        auto player = showPlayer(movie, panel);
        QVERIFY(player);
        QCOMPARE(child<QWidget>(player.get(), "PlayerPanel")->size(), panel);
        if (aspect != "Default1") child<QAction>(player.get(), aspect.toLatin1())->trigger();
        QCOMPARE(player->mediaPlayer()->displayRect(), rect);
        const QString length = TPlayerForm::FormatTime(player->mediaPlayer()->length());
        QCOMPARE(player->windowTitle(), movie + " - " + zoom + length);
        QCOMPARE(child<QAction>(player.get(), "Default1")->text(),
                 QString("&Default %1 x %2").arg(player->naturalSize().width()).arg(player->naturalSize().height()));

        // Choosing the aspect that is already checked changes nothing.
        player->mediaPlayer()->setDisplayRect(QRect(1, 2, 3, 4));
        child<QAction>(player.get(), aspect.toLatin1())->trigger();
        QCOMPARE(player->mediaPlayer()->displayRect(), QRect(1, 2, 3, 4));
        player->close();
        QCOMPARE(settings.StretchToFit, stretch);
    }

    void choicesOfTheOwner() {
        // Halvanto's settings: read at every showing, the stretch the window closes with kept.
        settings.StretchToFit = false;
        settings.AutoStartMovie = true;
        auto player = showPlayer("long.avi");
        QVERIFY(player);
        QAction* stretch = child<QAction>(player.get(), "Stretchtofit1");
        QVERIFY(!stretch->isChecked());
        QVERIFY(player->playing());
        stretch->trigger();
        player->close();
        QVERIFY(settings.StretchToFit);
        settings.AutoStartMovie = false;
        QVERIFY(openAndShow(*player, "long.avi"));
        QVERIFY(stretch->isChecked());
        QVERIFY(!player->playing());
        player->close();

        // The fixed choices of a self-playing movie, whatever Halvanto's settings say: it starts
        // at once, "Stretch to fit" is checked at every showing, and nothing is written back.
        settings.StretchToFit = false;
        auto own = showPlayer("long.avi", {}, false, false, PlayerChoices{});
        QVERIFY(own);
        stretch = child<QAction>(own.get(), "Stretchtofit1");
        QVERIFY(stretch->isChecked());
        QVERIFY(own->playing());
        stretch->trigger();
        QVERIFY(!stretch->isChecked());
        own->close();
        QVERIFY(!settings.StretchToFit);
        QVERIFY(openAndShow(*own, "long.avi"));
        QVERIFY(stretch->isChecked());
        own->close();
    }

    void soundFileHasNoPictureToFit() {
        auto player = showPlayer("tone.wav", QSize(400, 300));
        QVERIFY(player);
        QCOMPARE(player->naturalSize(), QSize(0, 0));
        QVERIFY(player->windowTitle().startsWith("tone.wav - 00:00:0"));
        child<QAction>(player.get(), "TV1")->trigger(); // no division by a zero size
        player->close();
    }

    void keysFullScreenAndClosing() {
        auto player = showPlayer("m640.avi");
        QVERIFY(player);
        auto* slider = child<QSlider>(player.get(), "TrackBar1");
        QVERIFY(!player->playing());
        QTest::keyClick(slider, Qt::Key_Space);
        QVERIFY(player->playing());
        QTest::keyClick(slider, Qt::Key_Space);
        QVERIFY(!player->playing());

        const QRect windowed = player->geometry();
        QTest::keyClick(slider, Qt::Key_Return);
        QVERIFY(!player->fullScreen());
        QTest::keyClick(player.get(), Qt::Key_Return, Qt::AltModifier);
        QVERIFY(player->fullScreen());
        QVERIFY(!child<QWidget>(player.get(), "ToolPanel")->isVisible());
        QTest::keyClick(player.get(), Qt::Key_Escape); // leaves full screen only
        QVERIFY(!player->fullScreen() && player->isVisible());
        QTRY_COMPARE(player->geometry(), windowed);
        QVERIFY(child<QWidget>(player.get(), "ToolPanel")->isVisible());

        // Closing in full screen goes back to the windowed rectangle, then closes the device.
        child<QToolButton>(player.get(), "FullBtn")->click();
        QVERIFY(player->fullScreen());
        QTest::keyClick(player.get(), Qt::Key_Escape);
        QTest::keyClick(player.get(), Qt::Key_Escape);
        QVERIFY(!player->isVisible());
        QVERIFY(!player->fullScreen());
        QCOMPARE(player->geometry(), windowed);
        QVERIFY(!player->mediaPlayer()->isOpen());
        QCOMPARE(slider->maximum(), 0);
        QCOMPARE(child<QLabel>(player.get(), "TimeLabel")->text(), QString("00:00:00   "));
    }

    // The self-playing stub's options: the slider only moves the time display, and the window
    // neither goes full screen nor lets the user size it.
    void noSliderAndNoResize() {
        auto player = showPlayer("long.avi", {}, true, true);
        QVERIFY(player);
        MediaPlayer* media = player->mediaPlayer();
        auto* slider = child<QSlider>(player.get(), "TrackBar1");
        auto* time = child<QLabel>(player.get(), "TimeLabel");
        slider->setValue(5500);
        QCOMPARE(time->text(), QString("00:00:05   "));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::qWait(200);
        QCOMPARE(media->position(), 0);
        // Playing, the next tick puts the slider back where the movie is.
        player->Play();
        QTRY_VERIFY_WITH_TIMEOUT(slider->value() < 5000 && slider->value() > 0, 3000);
        QVERIFY(media->position() < 5000);

        const QRect windowed = player->geometry();
        QVERIFY(!child<QToolButton>(player.get(), "FullBtn")->isEnabled());
        QVERIFY(!child<QAction>(player.get(), "Fullscreen1")->isEnabled());
        // Neither the key nor the command itself goes full screen; each is looked at alone, so
        // that one cannot undo what the other did.
        QTest::keyClick(player.get(), Qt::Key_Return, Qt::AltModifier);
        QVERIFY(!player->fullScreen());
        QCOMPARE(player->geometry(), windowed);
        player->ToggleFullScreen();
        QVERIFY(!player->fullScreen());
        QCOMPARE(player->geometry(), windowed);
        QCOMPARE(player->minimumSize(), player->maximumSize());
        QVERIFY(!(player->windowFlags() & Qt::WindowMaximizeButtonHint));
        player->close();
    }

    void seekingAndTheEndOfTheMovie() {
        auto player = showPlayer("m640.avi");
        QVERIFY(player);
        MediaPlayer* media = player->mediaPlayer();
        auto* slider = child<QSlider>(player.get(), "TrackBar1");
        auto* time = child<QLabel>(player.get(), "TimeLabel");
        QCOMPARE(slider->maximum(), int(media->length()));

        // A drag moves only the time; the release seeks once.
        slider->setSliderDown(true);
        slider->setValue(1500);
        QCOMPARE(time->text(), QString("00:00:01   "));
        QTest::qWait(50);
        QCOMPARE(media->position(), 0);
        slider->setSliderDown(false);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(qAbs(media->position() - 1500) <= 40);

        // Played to the end: stopped with the slider at the end; Play starts again from the start.
        slider->setValue(slider->maximum() - 200);
        player->Play();
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing(), 5000);
        QCOMPARE(slider->value(), slider->maximum());
        player->Play();
        QVERIFY(player->playing());
        QTRY_VERIFY(media->position() < 1000);
        player->close();
    }

    // Home (and any key or click that moves the slider back to where the last seek went) seeks
    // also after the slider has followed the movie away from there: here after the movie played
    // to its end and started again from the start, which was that last seek.
    void homeSeeksToTheStartAfterARestart() {
        auto player = showPlayer("long.avi");
        QVERIFY(player);
        MediaPlayer* media = player->mediaPlayer();
        auto* slider = child<QSlider>(player.get(), "TrackBar1");
        slider->setValue(slider->maximum() - 300);
        player->Play();
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing(), 5000);
        player->Play();
        QTRY_VERIFY_WITH_TIMEOUT(slider->value() >= 2000, 5000); // the timer follows the movie
        QVERIFY(player->playing());
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(slider->value(), 0);
        QTRY_VERIFY(media->position() < 1000);
        QVERIFY(player->playing());
        player->close();
    }

    // While a button holds the slider the timer leaves it alone, however long the hold; the
    // release seeks once and playing goes on from there. The left button drags the thumb; the
    // button the style lets jump to the pointer (the middle one here) does so on the groove.
    void draggingTheSliderWhilePlaying_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("onTheThumb");
        QTest::newRow("left button on the thumb") << int(Qt::LeftButton) << true;
        const int jump = QApplication::style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons);
        if (jump & Qt::MiddleButton) QTest::newRow("middle button on the groove") << int(Qt::MiddleButton) << false;
    }
    void draggingTheSliderWhilePlaying() {
        QFETCH(int, button);
        QFETCH(bool, onTheThumb);
        const auto mouse = Qt::MouseButton(button);
        auto player = showPlayer("long.avi");
        QVERIFY(player);
        MediaPlayer* media = player->mediaPlayer();
        auto* slider = child<QSlider>(player.get(), "TrackBar1");
        auto* time = child<QLabel>(player.get(), "TimeLabel");
        player->Play();
        QTRY_VERIFY(slider->value() >= 1000); // the timer has ticked

        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = Qt::Horizontal;
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = option.sliderValue = slider->value();
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const int y = handle.center().y();
        QTest::mousePress(slider, mouse, {}, onTheThumb ? handle.center() : QPoint(slider->width() / 2, y));
        QVERIFY(slider->isSliderDown());
        QTest::mouseMove(slider, QPoint(slider->width() * 3 / 4, y));
        const int dropped = slider->value();
        QVERIFY2(dropped > slider->maximum() / 2, qPrintable(QString::number(dropped)));
        QTest::qWait(2200); // two ticks of the timer with the slider held still
        QCOMPARE(slider->value(), dropped);
        QCOMPARE(time->text(), TPlayerForm::FormatTime(dropped) + "   ");
        QVERIFY(media->position() < dropped - 2000); // no seek yet
        QVERIFY(player->playing());

        QTest::mouseRelease(slider, mouse, {}, QPoint(slider->width() * 3 / 4, y));
        QTRY_VERIFY(media->position() >= dropped);
        QVERIFY(player->playing());
        QTest::qWait(1200); // the timer follows the movie again, from where the slider was left
        QVERIFY2(slider->value() > dropped, qPrintable(QString::number(slider->value())));
        QCOMPARE(time->text(), TPlayerForm::FormatTime(slider->value()) + "   ");
        player->close();
    }

    void playCommandRoutes() {
        // A container and a self-playing movie of m640.avi, and a program that is not one.
        const QString stub = qEnvironmentVariable("HV_FIXTURES") + "/pe/hlvntexe64.exe";
        for (const QString& name : {QString("enc.hvx"), QString("enc.exe")}) {
            EncryptJob job{dir + "/m640.avi", dir + "/" + name, name.endsWith(".exe") ? stub : QString(), {}, "pw"};
            PrngState prng;
            PrngSeedFromTime(prng, 8);
            CurrentMovie m;
            QVERIFY(EncryptMovieFile(job, prng, m, {}).ok());
        }
        QVERIFY(QFile::copy(qEnvironmentVariable("HV_FIXTURES") + "/pe/none64.exe", dir + "/tool.exe"));
        QVERIFY(QDir().mkpath(dir + "/folder"));

        AppState app;
        app.store = std::make_unique<QSettings>(tmp.filePath("play.conf"), QSettings::IniFormat);
        app.settings.AutoStartMovie = false;
        ScriptedPrompt prompt;
        TForm1 w(app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        struct Seen {
            QString caption;
            QSize natural;
            int64_t length = -1;
        };
        auto play = [&](const QString& name, const char* how = "Play1") {
            Seen seen;
            QTimer poll;
            poll.setInterval(5);
            connect(&poll, &QTimer::timeout, this, [&] {
                TPlayerForm* p = w.playerForm();
                if (!p->isVisible() || !p->videoReady()) return;
                poll.stop();
                seen = {p->windowTitle(), p->naturalSize(), p->mediaPlayer()->length()};
                p->close();
            });
            poll.start();
            if (!w.fileTree()->revealPath(dir + "/" + name)) return seen;
            w.fileTree()->setFocus();
            if (QString(how) == "Enter")
                QTest::keyClick(w.fileTree(), Qt::Key_Return);
            else
                w.findChild<QAction*>(QLatin1String(how))->trigger();
            return seen;
        };

        const Seen plain = play("m640.avi");
        QCOMPARE(plain.natural, QSize(640, 480));
        QVERIFY(plain.length > 1900);
        QVERIFY(prompt.calls.isEmpty()); // no password for a plain movie

        prompt.passwordAnswers = {QString("pw")};
        const Seen container = play("enc.hvx", "Play2");
        QCOMPARE(container.natural, plain.natural);
        QCOMPARE(container.length, plain.length);
        QCOMPARE(container.caption, "enc.hvx - " + TPlayerForm::FormatTime(plain.length));
        QCOMPARE(w.playerForm()->hvxMovie().firstHandle(), -1);

        // The self-playing movie opens from the password queue, inside the player.
        prompt.calls.clear();
        const Seen self = play("enc.exe", "Enter");
        QVERIFY(prompt.calls.isEmpty());
        QCOMPARE(self.length, plain.length);

        // With RunSelfPlaying one whose stub runs here starts as a program of its own, without a
        // password question or the player; one made on Windows (a PE stub) and an .hvx still
        // play inside. The native stub is /bin/true with the version block: it ends at once.
        const QString block = dir + "/versioninfo.bin", nativeStub = dir + "/true.dat";
        QCOMPARE(QProcess::execute("objcopy", {"--dump-section", ".versioninfo=" + block,
                                               qEnvironmentVariable("HV_FIXTURES") + "/pe/versioninfo64.elf"}),
                 0);
        QCOMPARE(QProcess::execute("objcopy", {"--add-section", ".versioninfo=" + block, "/bin/true", nativeStub}), 0);
        {
            EncryptJob job{dir + "/m640.avi", dir + "/native.exe", nativeStub, {}, "other"};
            PrngState prng;
            PrngSeedFromTime(prng, 10);
            CurrentMovie m;
            QVERIFY(EncryptMovieFile(job, prng, m, {}).ok());
        }
        app.settings.RunSelfPlaying = true;
        prompt.calls.clear();
        QCOMPARE(play("native.exe").length, int64_t(-1));
        QVERIFY(prompt.calls.isEmpty());
        QCOMPARE(play("enc.exe").length, plain.length);
        QCOMPARE(play("enc.hvx").length, plain.length);
        app.settings.RunSelfPlaying = false;

        // An encrypted movie that does not open: the message names the user's file.
        {
            QFile junk(dir + "/junk.avi");
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write(QByteArray(100000, 'j'));
            junk.close();
            EncryptJob job{dir + "/junk.avi", dir + "/junk.hvx", QString(), {}, "pw"};
            PrngState prng;
            PrngSeedFromTime(prng, 9);
            CurrentMovie m;
            QVERIFY(EncryptMovieFile(job, prng, m, {}).ok());
        }
        prompt.calls.clear();
        QCOMPARE(play("junk.hvx").length, int64_t(-1));
        QCOMPARE(prompt.errors().size(), 1);
        const QString junkError = prompt.errors()[0];
        QVERIFY2(junkError.startsWith("Cannot open " + ShownPath(dir + "/junk.hvx") + ": "), qPrintable(junkError));
        QVERIFY2(!junkError.contains(HvxOpenName), qPrintable(junkError));
        QVERIFY(!w.statusForm()->isVisible());

        // Clearing the password queue leaves no key of a movie unlocked before in memory.
        const auto blank = [](const MovieKey& key) { return key == MovieKey{}; };
        QVERIFY(!blank(app.movie.key));
        w.findChild<QAction*>(QLatin1String("ClearPWQ"))->trigger();
        QVERIFY(app.queue.isEmpty());
        QVERIFY(blank(app.movie.key));
        QVERIFY(blank(w.playerForm()->hvxMovie().key));

        // Cancelling the password ends quietly; a folder, a program that is no movie.
        prompt.calls.clear();
        prompt.passwordAnswers = {std::nullopt};
        QCOMPARE(play("enc.hvx").length, int64_t(-1));
        QVERIFY(prompt.messages().isEmpty());
        QVERIFY(!w.statusForm()->isVisible());
        play("folder");
        play("tool.exe");
        QCOMPARE(prompt.errors().size(), 2);
        QCOMPARE(prompt.errors()[0], QString("No file selected"));
        QVERIFY2(prompt.errors()[1].contains("tool.exe"), qPrintable(prompt.errors()[1]));
        QCOMPARE(prompt.calls.count(), 3); // the password dialog and the two messages
    }
};

QTEST_MAIN(PlayerTest)
#include "test_player.moc"
