// The player window on a real X display (Xvfb), with the movie's picture drawn into it, driven by
// real pointer and key events that xdotool makes through the X server. What reaches the program
// here is what the server routes to it, and what the server shows, which offscreen tests cannot
// show. Run once with each renderer (HALVANTO_RENDER).
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QProcess>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

#include "core/settings.h"
#include "media/mediaplayer.h"
#include "media/videoview.h"
#include "player/player.h"
#include "support/numberedframes.h"
#include "support/xdotool.h"

using namespace hv;
using hvtest::Xdotool;

class PlayerInputTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString movie;
    QString numbered;
    Settings settings;

    static bool MoveTo(QPoint global) {
        return Xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    }

    std::unique_ptr<TPlayerForm> showPlayer(const QString& file = {}) {
        auto player = std::make_unique<TPlayerForm>(ChoicesFrom(settings));
        MediaPlayer* media = player->mediaPlayer();
        media->setFileName(file.isEmpty() ? movie : file);
        player->setMovieFileName(file.isEmpty() ? movie : file);
        if (!media->open()) {
            qWarning() << media->errorText();
            return nullptr;
        }
        player->show();
        player->activateWindow();
        if (!QTest::qWaitForWindowActive(player.get()) || !QTest::qWaitFor([&] { return player->videoReady(); }, 10000))
            return nullptr;
        QTest::qWait(500);
        return player;
    }

    template <typename T>
    static T* child(QObject* parent, const char* name) {
        return parent->findChild<T*>(QLatin1String(name));
    }

    static QPoint HandleCentre(QSlider* slider) {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.subControls = QStyle::SC_All;
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        return slider->mapToGlobal(handle.center());
    }

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X display");
        QVERIFY(tmp.isValid());
        movie = tmp.filePath("movie.avi");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "12",
                      "-c:v", "mjpeg", "-q:v", "5", movie});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        numbered = tmp.filePath("numbered.avi");
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                hvtest::numberedSource({320, 240}, 25), "-t", "3", "-c:v", "mpeg4",
                                                "-q:v", "3", numbered});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        settings.StretchToFit = true;
        qInfo() << "renderer:" << (ChosenVideoRenderer() == VideoRenderer::OpenGL ? "OpenGL" : "software");
    }

    // What the X server shows where the picture is: the frame the player stands on, scaled to the
    // panel, and again after a seek while halted and after the window grew.
    void thePictureOnTheScreen() {
        settings.AutoStartMovie = false;
        auto player = showPlayer(numbered);
        QVERIFY(player);
        auto* panel = child<QWidget>(player.get(), "PlayerPanel");
        MediaPlayer* media = player->mediaPlayer();
        const auto shown = [&] {
            const QRect rect = media->displayRect();
            const QPoint at = panel->mapToGlobal(rect.topLeft());
            const QImage screen =
                player->screen()->grabWindow(0, at.x(), at.y(), rect.width(), rect.height()).toImage();
            return hvtest::frameNumberShown(screen, hvtest::kBand * rect.height() / 240);
        };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), 0, 10000);
        child<QSlider>(player.get(), "TrackBar1")->setValue(2000);
        QTRY_COMPARE_WITH_TIMEOUT(shown(), 50, 10000);
        // The widget's own picture, read back from it and not from the screen: upright, the band
        // at the bottom.
        const auto drawn = [&] {
            const QImage picture = media->shownPicture();
            return hvtest::frameNumberShown(picture, hvtest::kBand * picture.height() / 240);
        };
        QCOMPARE(drawn(), 50);
        player->resize(player->width() + 160, player->height() + 120);
        QTRY_COMPARE(media->displayRect().size(), panel->size());
        // Drawn anew at the new size as the window takes it, not the smaller picture scaled up
        // until the movie moves on.
        QCOMPARE(media->shownPicture().size(), (QSizeF(panel->size()) * panel->devicePixelRatioF()).toSize());
        QCOMPARE(drawn(), 50);
        QTRY_COMPARE_WITH_TIMEOUT(shown(), 50, 10000);
        player->close();
    }

    // The picture fills the panel ("Stretch to fit"), so every click on the panel lands on the
    // picture; the player window handles it all the same.
    void mouseAndKeysOverThePicture() {
        settings.AutoStartMovie = false;
        auto player = showPlayer();
        QVERIFY(player);
        auto* panel = child<QWidget>(player.get(), "PlayerPanel");
        auto* popup = child<QMenu>(player.get(), "PopupMenu1");
        QCOMPARE(player->mediaPlayer()->displayRect(), panel->rect());
        const QPoint picture = panel->mapToGlobal(panel->rect().center());
        QVERIFY(MoveTo(picture));

        QVERIFY(Xdotool({"click", "3"}));
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(popup->geometry().contains(picture + QPoint(1, 1)));
        QVERIFY(Xdotool({"key", "Escape"}));
        QTRY_VERIFY(!popup->isVisible());
        QVERIFY(player->isVisible());

        // A double click toggles full screen, there and back; a single click does nothing.
        QVERIFY(Xdotool({"click", "1"}));
        QTest::qWait(300);
        QVERIFY(!player->fullScreen() && !popup->isVisible() && !player->playing());
        const QRect before = player->geometry();
        QVERIFY(Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
        QTRY_VERIFY(player->fullScreen());
        QTRY_COMPARE(player->geometry(), player->screen()->geometry());
        QVERIFY(MoveTo(player->screen()->geometry().center()));
        QVERIFY(Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
        QTRY_VERIFY(!player->fullScreen());
        QTRY_COMPARE(player->geometry(), before);
        QVERIFY(!player->playing());

        // The wheel seeks 5 s a notch, and the time shows it at once while halted; the ends
        // hold it.
        auto* time = child<QLabel>(player.get(), "TimeLabel");
        auto* slider = child<QSlider>(player.get(), "TrackBar1");
        QVERIFY(MoveTo(picture));
        const struct {
            const char* button;
            int repeat;
            int position;
            const char* shown;
        } turns[] = {{"4", 1, 5000, "00:00:05"},
                     {"4", 1, 10000, "00:00:10"},
                     {"4", 1, 12000, "00:00:12"},
                     {"5", 1, 7000, "00:00:07"},
                     {"5", 3, 0, "00:00:00"}};
        for (const auto& t : turns) {
            QVERIFY(Xdotool({"click", "--repeat", QString::number(t.repeat), "--delay", "50", t.button}));
            QTRY_COMPARE(slider->value(), t.position);
            QCOMPARE(time->text().trimmed(), QLatin1String(t.shown));
            QTRY_VERIFY2(qAbs(player->mediaPlayer()->position() - t.position) <= 100,
                         qPrintable(QStringLiteral("%1 at %2").arg(player->mediaPlayer()->position()).arg(t.position)));
        }
        QVERIFY(!player->playing());
        QVERIFY(Xdotool({"key", "space"}));
        QTRY_VERIFY(player->playing());
        QVERIFY(Xdotool({"key", "space"}));
        QTRY_VERIFY(!player->playing());
        QVERIFY(Xdotool({"key", "alt+Return"}));
        QTRY_VERIFY(player->fullScreen());
        QVERIFY(Xdotool({"key", "Escape"}));
        QTRY_VERIFY(!player->fullScreen());
        QVERIFY(player->isVisible());
        QVERIFY(Xdotool({"key", "Escape"}));
        QTRY_VERIFY(!player->isVisible());
    }

    // A drag on the slider, held still for longer than the timer's second, while the movie
    // plays: the slider stays where it was dropped and the movie goes on from there. The left
    // button drags the thumb; the middle one jumps to the pointer on the groove and drags on.
    void draggingTheSliderWhilePlaying_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("onTheThumb");
        QTest::newRow("left button on the thumb") << "1" << true;
        if (QApplication::style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons) & Qt::MiddleButton)
            QTest::newRow("middle button on the groove") << "2" << false;
    }
    void draggingTheSliderWhilePlaying() {
        QFETCH(QString, button);
        QFETCH(bool, onTheThumb);
        settings.AutoStartMovie = true;
        auto player = showPlayer();
        QVERIFY(player);
        auto* slider = child<QSlider>(player.get(), "TrackBar1");
        auto* time = child<QLabel>(player.get(), "TimeLabel");
        MediaPlayer* media = player->mediaPlayer();
        QTRY_VERIFY(player->playing());

        const QPoint thumb = HandleCentre(slider);
        const QPoint from =
            onTheThumb ? thumb : QPoint(slider->mapToGlobal(QPoint(slider->width() / 2, 0)).x(), thumb.y());
        const QPoint to(slider->mapToGlobal(QPoint(slider->width() * 3 / 4, 0)).x(), thumb.y());
        QVERIFY(MoveTo(from));
        QVERIFY(Xdotool({"mousedown", button}));
        QVERIFY(MoveTo(to));
        QTRY_VERIFY(slider->value() > slider->maximum() * 2 / 3);
        const int dropped = slider->value();
        QTest::qWait(1600); // the timer ticks at least once while the button is held
        QCOMPARE(slider->value(), dropped);
        QCOMPARE(time->text(), TPlayerForm::FormatTime(dropped) + "   ");
        QVERIFY(Xdotool({"mouseup", button}));

        QTRY_VERIFY(media->position() >= dropped);
        QVERIFY(player->playing());
        QTest::qWait(1200);
        QVERIFY2(slider->value() >= dropped, qPrintable(QString::number(slider->value())));
        QCOMPARE(time->text(), TPlayerForm::FormatTime(slider->value()) + "   ");
        player->close();
    }
};

int main(int argc, char** argv) {
    PrepareVideoOutput(); // as the programs do: HALVANTO_RENDER picks the renderer under test
    QApplication application(argc, argv);
    PlayerInputTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_playerinput.moc"
