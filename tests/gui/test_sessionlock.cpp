// Leaving the desktop: a lock of this session, the computer going to sleep or a screen saver
// coming on clears the password queue (as File > Clear password queue does) and pauses the
// movie; so does a wait without use. Logind and the screen saver are played by this test on
// buses of its own, as the system and the session bus.
#include <functional>
#include <memory>
#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/cryptfile.h"
#include "dialogs/decrypt.h"
#include "dialogs/qtprompt.h"
#include "main/filetreeview.h"
#include "main/idlewatch.h"
#include "main/mainwindow.h"
#include "media/mediaplayer.h"
#include "platform/sessionlock.h"
#include "player/player.h"
#include "support/privatebus.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ScriptedPrompt;

namespace {

hvtest::PrivateBus* systemBus = nullptr;
hvtest::PrivateBus* sessionBus = nullptr;

const QString Logind = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString Session = QStringLiteral("org.freedesktop.login1.Session");
const QString OurSession = QStringLiteral("/org/freedesktop/login1/session/_32");

// logind as far as the program asks it: which session is ours.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList asked;
public slots:
    Q_SCRIPTABLE QDBusObjectPath GetSession(const QString& id) {
        asked << id;
        return QDBusObjectPath(OurSession);
    }
};

QDBusMessage Signal(const QString& path, const QString& iface, const QString& member, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createSignal(path, iface, member);
    m.setArguments(args);
    return m;
}

// Sent, and through the daemon before anything sent after it.
void SendThrough(QDBusConnection& bus, const QDBusMessage& m) {
    QVERIFY(bus.send(m));
    QVERIFY(bus.interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus")).isValid());
}

bool Blank(const MovieKey& key) { return key == MovieKey{}; }

// Runs `answered` right after a password is answered, before the command goes on.
struct PasswordHookPrompt : ScriptedPrompt {
    std::function<void()> answered;
    std::optional<QString> password(const QString& caption) override {
        std::optional<QString> answer = ScriptedPrompt::password(caption);
        if (answered) answered();
        return answer;
    }
};

} // namespace

class SessionLockTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir;
    FakeLogind logind;
    QDBusConnection logindBus{QString()}, strangerBus{QString()}, saverBus{QString()};

    void sendLock() { SendThrough(logindBus, Signal(OurSession, Session, QStringLiteral("Lock"))); }

    // Halvanto with the settings of this test, its session found.
    std::unique_ptr<TForm1> start(AppState& app, Prompt& prompt) {
        app.store = std::make_unique<QSettings>(tmp.filePath("lock.conf"), QSettings::IniFormat);
        auto w = std::make_unique<TForm1>(app, prompt);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
        if (!QTest::qWaitFor([&] { return !w->sessionLockWatch()->sessionPath().isEmpty(); }, 10000)) return nullptr;
        return w;
    }

    // Plays a movie of the folder; `whilePlaying` runs once the movie plays, and the player is
    // closed once it returns true (or after a minute, failing the test).
    void play(TForm1& w, const QString& name, std::function<bool(TPlayerForm&)> whilePlaying) {
        bool started = false, gaveUp = false;
        QElapsedTimer limit;
        limit.start();
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            TPlayerForm* p = w.playerForm();
            if (limit.elapsed() > 60000 && p->isVisible()) {
                gaveUp = true;
                poll.stop();
                p->close();
                return;
            }
            if (!p->isVisible() || !p->videoReady()) return;
            if (!started && !p->playing()) return;
            started = true;
            if (whilePlaying(*p)) {
                poll.stop();
                p->close();
            }
        });
        poll.start();
        QVERIFY(w.fileTree()->revealPath(dir + "/" + name));
        w.fileTree()->setFocus();
        QTest::keyClick(w.fileTree(), Qt::Key_Return); // Enter plays, and is a use
        QVERIFY(!w.playerForm()->isVisible());
        QVERIFY2(!gaveUp, "the movie never played, or the test never ended it");
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        dir = QDir(tmp.path()).canonicalPath();
        QVERIFY2(!systemBus->address().isEmpty() && !sessionBus->address().isEmpty(), "dbus-daemon did not start");
        logindBus = QDBusConnection::connectToBus(QString::fromUtf8(systemBus->address()), QStringLiteral("logind"));
        strangerBus = QDBusConnection::connectToBus(QString::fromUtf8(systemBus->address()), QStringLiteral("stranger"));
        saverBus = QDBusConnection::connectToBus(QString::fromUtf8(sessionBus->address()), QStringLiteral("saver"));
        QVERIFY(logindBus.isConnected() && strangerBus.isConnected() && saverBus.isConnected());
        QVERIFY(logindBus.registerService(Logind));
        QVERIFY(logindBus.registerObject(LogindPath, &logind, QDBusConnection::ExportScriptableSlots));

        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                "testsrc=size=320x240:rate=25", "-t", "6", "-c:v", "mjpeg",
                                                dir + "/m.avi"});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        EncryptJob job{dir + "/m.avi", dir + "/enc.hvx", QString(), {}, "pw"};
        PrngState prng;
        PrngSeedFromTime(prng, 7);
        CurrentMovie m;
        QVERIFY(EncryptMovieFile(job, prng, m, {}).ok());
    }

    // Which signals count, from whom. After each one a signal that does count follows from the
    // same sender, so a signal that was ignored is told apart from one still on its way.
    void signalsThatMeanTheUserLeft_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("iface");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<int>("counted");
        const QString saver = QStringLiteral("org.freedesktop.ScreenSaver");
        const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
        const QString lock = QStringLiteral("Lock"), sleep = QStringLiteral("PrepareForSleep"),
                      active = QStringLiteral("ActiveChanged");
        QTest::newRow("this session locks") << "logind" << OurSession << Session << lock << QVariantList{} << 1;
        QTest::newRow("about to sleep") << "logind" << LogindPath << Manager << sleep << QVariantList{true} << 1;
        QTest::newRow("waking up") << "logind" << LogindPath << Manager << sleep << QVariantList{false} << 0;
        QTest::newRow("another session locks")
            << "logind" << "/org/freedesktop/login1/session/c9" << Session << lock << QVariantList{} << 0;
        QTest::newRow("a Lock from another program than logind")
            << "stranger" << OurSession << Session << lock << QVariantList{} << 0;
        QTest::newRow("a sleep from another program than logind")
            << "stranger" << LogindPath << Manager << sleep << QVariantList{true} << 0;
        QTest::newRow("screen saver on") << "saver" << "/org/freedesktop/ScreenSaver" << saver << active
                                         << QVariantList{true} << 1;
        QTest::newRow("screen saver on, any object")
            << "saver" << "/ScreenSaver" << saver << active << QVariantList{true} << 1;
        QTest::newRow("GNOME's screen saver on")
            << "saver" << "/org/gnome/ScreenSaver" << gnome << active << QVariantList{true} << 1;
        QTest::newRow("screen saver off") << "saver" << "/org/freedesktop/ScreenSaver" << saver << active
                                          << QVariantList{false} << 0;
    }
    void signalsThatMeanTheUserLeft() {
        QFETCH(QString, from);
        QFETCH(QString, path);
        QFETCH(QString, iface);
        QFETCH(QString, member);
        QFETCH(QVariantList, args);
        QFETCH(int, counted);
        SessionLockWatch watch;
        QSignalSpy left(&watch, &SessionLockWatch::leaving);
        QTRY_COMPARE(watch.sessionPath(), OurSession);
        QCOMPARE(logind.asked.last(), QStringLiteral("auto"));

        QDBusConnection& sender = from == "logind" ? logindBus : from == "stranger" ? strangerBus : saverBus;
        SendThrough(sender, Signal(path, iface, member, args));
        if (from == "saver")
            SendThrough(saverBus, Signal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                         QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                                         {true}));
        else
            SendThrough(logindBus, Signal(LogindPath, Manager, QStringLiteral("PrepareForSleep"), {true}));
        QTRY_COMPARE(left.count(), counted + 1);
        QTest::qWait(20);
        QCOMPARE(left.count(), counted + 1);
    }

    void lockingClearsTheQueueAndPausesTheMovie() {
        AppState app;
        PasswordHookPrompt prompt;
        std::unique_ptr<TForm1> w = start(app, prompt);
        QVERIFY(w);
        QAction* clear = w->findChild<QAction*>(QStringLiteral("ClearPWQ"));

        // The session locks while the movie plays: it pauses, and the queue is empty at once.
        prompt.passwordAnswers = {QStringLiteral("pw")};
        bool locked = false, paused = false, queueEmpty = false;
        play(*w, "enc.hvx", [&](TPlayerForm& p) {
            if (!locked) {
                sendLock();
                locked = true;
                return false;
            }
            if (p.playing()) return false;
            paused = true;
            queueEmpty = app.queue.isEmpty();
            return true;
        });
        QVERIFY(paused);
        QVERIFY(queueEmpty);
        QVERIFY(!clear->isEnabled());
        QVERIFY(Blank(app.movie.key));
        QVERIFY(Blank(w->playerForm()->hvxMovie().key));

        // The next Play asks again.
        prompt.calls.clear();
        prompt.passwordAnswers = {QStringLiteral("pw")};
        play(*w, "enc.hvx", [](TPlayerForm&) { return true; });
        QCOMPARE(prompt.calls.size(), 1);
        QVERIFY(!app.queue.isEmpty());

        // Nothing is cleared while the setting is off; the movie plays on.
        app.settings.ClearQueueOnLock = false;
        QSignalSpy left(w->sessionLockWatch(), &SessionLockWatch::leaving);
        bool sent = false, playedOn = false;
        play(*w, "enc.hvx", [&](TPlayerForm& p) {
            if (!sent) {
                sendLock();
                sent = true;
            }
            if (left.isEmpty()) return false;
            playedOn = p.playing();
            return true;
        });
        QVERIFY(playedOn);
        QVERIFY(!app.queue.isEmpty());
        QVERIFY(clear->isEnabled());
        QVERIFY(!Blank(app.movie.key));

        // The session locks while the movie opens, the password just given: the queue is
        // cleared, and the movie, whose key the player holds already, plays.
        app.settings.ClearQueueOnLock = true;
        app.queue.clear();
        prompt.passwordAnswers = {QStringLiteral("pw")};
        prompt.answered = [&] { sendLock(); };
        bool plays = false;
        play(*w, "enc.hvx", [&](TPlayerForm& p) {
            plays = p.mediaPlayer()->position() > 400;
            return plays;
        });
        prompt.answered = nullptr;
        QVERIFY(plays);
        QVERIFY(app.queue.isEmpty());

        // The computer goes to sleep with no movie open.
        SendThrough(logindBus, Signal(LogindPath, Manager, QStringLiteral("PrepareForSleep"), {true}));
        QTRY_VERIFY(app.queue.isEmpty());
        QVERIFY(Blank(app.movie.key));
    }

    void aWaitWithoutUseClearsTheQueue() {
        AppState app;
        ScriptedPrompt prompt;
        std::unique_ptr<TForm1> w = start(app, prompt);
        QVERIFY(w);
        IdleWatch* idle = w->idleWatch();
        QVERIFY(!idle->waiting()); // 0 minutes: never
        app.settings.ClearQueueIdleMinutes = 2;
        idle->setMinuteLength(300);
        idle->restart();
        app.queue.add(QStringLiteral("pw"));

        // Keys alone are use: 1.2 s of them, twice the wait, every 50 ms.
        for (int i = 0; i < 24; ++i) {
            QTest::keyClick(w->fileTree(), i % 2 ? Qt::Key_Down : Qt::Key_Up);
            QTest::qWait(50);
        }
        QVERIFY(!app.queue.isEmpty());
        // Keys and clicks in the window are use: 0.6 s of them, every 50 ms.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(w->fileTree(), Qt::Key_Down);
            if (i % 2) QTest::mouseClick(w->fileTree()->viewport(), Qt::LeftButton);
            QTest::qWait(50);
        }
        QVERIFY(!app.queue.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(app.queue.isEmpty(), 5000);
        QVERIFY(!w->findChild<QAction*>(QStringLiteral("ClearPWQ"))->isEnabled());

        // A playing movie is use too; once it pauses, the wait runs out.
        prompt.passwordAnswers = {QStringLiteral("pw")};
        bool keptWhilePlaying = false, clearedWhilePaused = false;
        QElapsedTimer clock;
        play(*w, "enc.hvx", [&](TPlayerForm& p) {
            if (!clock.isValid()) clock.start();
            if (clock.elapsed() < 1500) return false;
            if (p.playing()) {
                keptWhilePlaying = !app.queue.isEmpty();
                p.Pause();
                return false;
            }
            clearedWhilePaused = app.queue.isEmpty();
            return clearedWhilePaused || clock.elapsed() > 10000;
        });
        QVERIFY(keptWhilePlaying);
        QVERIFY(clearedWhilePaused);

        // Back to never.
        app.settings.ClearQueueIdleMinutes = 0;
        idle->restart();
        QVERIFY(!idle->waiting());
    }

    // The real password dialog is open with a password typed, not confirmed, when the user
    // leaves: it is emptied and cancelled, the movie does not play, and nothing reaches the
    // queue. The next Play asks again, in an empty dialog.
    void anOpenPasswordDialogIsCancelledWhenTheUserLeaves_data() {
        QTest::addColumn<bool>("byLock");
        QTest::newRow("the session locks") << true;
        QTest::newRow("the wait without use runs out") << false;
    }
    void anOpenPasswordDialogIsCancelledWhenTheUserLeaves() {
        QFETCH(bool, byLock);
        AppState app;
        QtPrompt prompt;
        std::unique_ptr<TForm1> w = start(app, prompt);
        QVERIFY(w);
        prompt.setOwner(w.get());
        IdleWatch* idle = w->idleWatch();
        if (!byLock) {
            app.settings.ClearQueueIdleMinutes = 1;
            idle->setMinuteLength(600);
        }
        QPointer<TDecryptForm> dialog;
        QString shownText = QStringLiteral("(never shown)");
        bool typed = false, leftSent = false, stillOpen = false;
        QElapsedTimer limit;
        limit.start();
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* d = qobject_cast<TDecryptForm*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            dialog = d;
            auto* edit = d->findChild<QLineEdit*>();
            if (!typed) {
                shownText = edit->text();
                QTest::keyClicks(edit, QStringLiteral("pw")); // typing is a use: the wait starts again
                typed = true;
                if (!byLock) return;
            }
            if (byLock && !leftSent) {
                leftSent = true;
                sendLock();
            }
            if (limit.elapsed() > 15000) { // never emptied: the test ends it
                stillOpen = true;
                d->reject();
            }
        });
        poll.start();
        QVERIFY(w->fileTree()->revealPath(dir + "/enc.hvx"));
        w->fileTree()->setFocus();
        QTest::keyClick(w->fileTree(), Qt::Key_Return);
        poll.stop();
        QVERIFY(typed);
        QVERIFY2(!stillOpen, "the dialog stayed open after the user left");
        QCOMPARE(shownText, QString());
        QVERIFY(dialog && !dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit*>()->text(), QString());
        QVERIFY(!w->playerForm()->isVisible());
        QVERIFY(app.queue.isEmpty());
        QVERIFY(Blank(app.movie.key));
        QVERIFY(!w->findChild<QAction*>(QStringLiteral("ClearPWQ"))->isEnabled());

        // Play again: the dialog asks, empty; Cancel ends it.
        app.settings.ClearQueueIdleMinutes = 0;
        idle->restart();
        shownText = QStringLiteral("(never shown)");
        QTimer again;
        again.setInterval(10);
        connect(&again, &QTimer::timeout, this, [&] {
            auto* d = qobject_cast<TDecryptForm*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            shownText = d->findChild<QLineEdit*>()->text();
            d->reject();
        });
        again.start();
        QTest::keyClick(w->fileTree(), Qt::Key_Return);
        QCOMPARE(shownText, QString());
        QVERIFY(app.queue.isEmpty());
    }
};

int main(int argc, char** argv) {
    // The buses exist before anything of the program connects to one.
    hvtest::PrivateBus system, session;
    systemBus = &system;
    sessionBus = &session;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system.address());
    qputenv("DBUS_SESSION_BUS_ADDRESS", session.address());
    QApplication app(argc, argv);
    SessionLockTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sessionlock.moc"
