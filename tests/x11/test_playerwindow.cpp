// The player window under a window manager: openbox runs on the test's own Xvfb display, and
// real keys and clicks from xdotool drive the window. A window manager applies the states a
// window carries when it is mapped (full screen, maximized), so what the user sees of a window
// shown again shows only here; offscreen, and on a bare X server, the window keeps the size the
// program gives it.
#include <QApplication>
#include <qguiapplication_platform.h>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <xcb/xcb.h>

#include "core/settings.h"
#include "media/mediaplayer.h"
#include "player/player.h"
#include "support/xdotool.h"

using namespace hv;
using hvtest::Xdotool;

namespace {

xcb_connection_t* Connection() { return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_atom_t Atom(const char* name) {
    xcb_connection_t* c = Connection();
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The 32-bit values of a window's property as the X server holds them; empty when it is not set.
QList<uint32_t> Property(xcb_window_t window, const char* name) {
    xcb_connection_t* c = Connection();
    QList<uint32_t> values;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, Atom(name), XCB_ATOM_ANY, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values = QList<uint32_t>(v, v + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

} // namespace

class PlayerWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString movie;
    Settings settings;
    QProcess windowManager;


    // Opens the movie in the player and shows it as the program does for each movie; true once
    // the window manager has given it the focus and the picture is fitted to it.
    bool openAndShow(TPlayerForm& player) {
        MediaPlayer* media = player.mediaPlayer();
        media->setFileName(movie);
        player.setMovieFileName(movie);
        if (!media->open()) {
            qWarning() << media->errorText();
            return false;
        }
        player.show();
        player.activateWindow();
        return QTest::qWaitForWindowActive(&player) && QTest::qWaitFor([&] { return player.videoReady(); }, 10000);
    }

    // A window the window manager shows as a normal one: the movie's natural size with the
    // caption of a picture at 100%, a title bar, no full screen or maximized state.
    static void VerifyNormal(TPlayerForm& player, QSize natural, const QString& caption) {
        QCOMPARE(player.windowTitle(), caption);
        QCOMPARE(player.size(), natural);
        QVERIFY(player.screen()->availableGeometry().contains(player.frameGeometry()));
        const QList<uint32_t> extents = Property(xcb_window_t(player.winId()), "_NET_FRAME_EXTENTS");
        QCOMPARE(extents.size(), 4);
        QVERIFY2(extents[2] > 0, "no title bar");
        const QList<uint32_t> states = Property(xcb_window_t(player.winId()), "_NET_WM_STATE");
        for (const char* state :
             {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"})
            QVERIFY2(!states.contains(Atom(state)), state);
        QCOMPARE(player.windowState(), Qt::WindowNoState);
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
        settings.StretchToFit = true;
        settings.AutoStartMovie = false;

        // The window manager of this display. It manages the windows mapped after it has named
        // itself on the root window (_NET_SUPPORTING_WM_CHECK).
        windowManager.setProgram(QStringLiteral("openbox"));
        windowManager.setArguments({"--sm-disable"});
        windowManager.setProcessChannelMode(QProcess::ForwardedChannels);
        windowManager.start();
        QVERIFY2(windowManager.waitForStarted(20000), "openbox cannot be started");
        QTRY_VERIFY_WITH_TIMEOUT(!Property(Root(), "_NET_SUPPORTING_WM_CHECK").isEmpty(), 20000);
    }

    void cleanupTestCase() {
        if (windowManager.state() == QProcess::NotRunning) return;
        windowManager.terminate();
        windowManager.waitForFinished(20000);
    }

    // The same player shows one movie after another. Full screen, left with Esc or closed in,
    // is that showing's alone: the next one opens as a normal window of the movie's size.
    void fullScreenEndsWithItsShowing() {
        TPlayerForm player(ChoicesFrom(settings));
        QVERIFY(openAndShow(player));
        const QRect windowed = player.geometry();
        const QString caption = player.windowTitle();
        QCOMPARE(caption, QStringLiteral("movie.avi - 00:00:12"));
        const QRect screen = player.screen()->geometry();

        QVERIFY(Xdotool({"key", "alt+Return"}));
        QTRY_COMPARE(player.geometry(), screen);
        QVERIFY(player.fullScreen());
        QVERIFY(Xdotool({"key", "Escape"}));
        QTRY_COMPARE(player.geometry(), windowed);
        QVERIFY(!player.fullScreen());
        QVERIFY(Xdotool({"key", "Escape"}));
        QTRY_VERIFY(!player.isVisible());

        QVERIFY(openAndShow(player));
        VerifyNormal(player, windowed.size(), caption);
        if (QTest::currentTestFailed()) return;

        // Full screen asked for in this showing, and the window closed from the popup menu
        // while in it.
        QVERIFY(Xdotool({"key", "alt+Return"}));
        QTRY_COMPARE(player.geometry(), screen);
        auto* popup = player.findChild<QMenu*>(QStringLiteral("PopupMenu1"));
        QVERIFY(Xdotool(
            {"mousemove", "--sync", QString::number(screen.center().x()), QString::number(screen.center().y())}));
        QVERIFY(Xdotool({"click", "3"}));
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(Xdotool({"key", "x"})); // E&xit
        QTRY_VERIFY(!player.isVisible());

        QVERIFY(openAndShow(player));
        VerifyNormal(player, windowed.size(), caption);
        if (QTest::currentTestFailed()) return;
        QVERIFY(Xdotool({"key", "Escape"}));
        QTRY_VERIFY(!player.isVisible());
    }
};

QTEST_MAIN(PlayerWindowTest)
#include "test_playerwindow.moc"
