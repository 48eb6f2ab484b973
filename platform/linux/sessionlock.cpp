#include "platform/sessionlock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace hv {

namespace {

const QString Logind = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

SessionLockWatch::~SessionLockWatch() = default;

SessionLockWatch::SessionLockWatch(QObject* parent) : QObject(parent) {
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // Naming the service makes the bus deliver only what its owner sends.
        system.connect(Logind, LogindPath, LogindManager, QStringLiteral("PrepareForSleep"), this,
                       SLOT(sleeping(bool)));
        // "auto" is the session this program runs in, or, for a program started outside one
        // (by the user's service manager, as desktops start programs today), the user's
        // graphical session. Lock is sent on that session's own object.
        QDBusMessage find = QDBusMessage::createMethodCall(Logind, LogindPath, LogindManager,
                                                           QStringLiteral("GetSession"));
        find << QStringLiteral("auto");
        auto* call = new QDBusPendingCallWatcher(system.asyncCall(find), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, &SessionLockWatch::listenToSession);
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // Whichever program of the user's desktop plays the screen saver, from any object.
        for (const QString& iface : {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")})
            session.connect(QString(), QString(), iface, QStringLiteral("ActiveChanged"), this,
                            SLOT(screenSaverActive(bool)));
    }
}

void SessionLockWatch::listenToSession(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) return; // not in a session: the screen saver and sleep still count
    sessionPath_ = reply.value().path();
    QDBusConnection::systemBus().connect(Logind, sessionPath_, QStringLiteral("org.freedesktop.login1.Session"),
                                         QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    emit sessionFound();
}

void SessionLockWatch::sessionLocked() { emit leaving(); }

void SessionLockWatch::sleeping(bool start) {
    if (start) emit leaving();
}

void SessionLockWatch::screenSaverActive(bool active) {
    if (active) emit leaving();
}

} // namespace hv
