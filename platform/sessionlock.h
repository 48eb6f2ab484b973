// The moments the user leaves the desktop: the session is locked (logind's Lock signal for this
// session, or a screen saver's ActiveChanged(true) from org.freedesktop.ScreenSaver or
// org.gnome.ScreenSaver, whatever object sends it) or the computer is about to sleep (logind's
// PrepareForSleep(true)). The logind signals are taken only from the bus name logind owns, so
// another program on the system bus cannot fake them; the screen saver's come on the user's own
// session bus. Without a bus, nothing is ever reported. On Windows: the session's lock
// notification and the power broadcast that the computer suspends.
#pragma once

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace hv {

class SessionLockWatch : public QObject {
    Q_OBJECT
public:
    explicit SessionLockWatch(QObject* parent = nullptr);
    ~SessionLockWatch() override;
    // The logind session whose Lock is listened to, once found (empty until then, or when the
    // program runs in no session).
    QString sessionPath() const { return sessionPath_; }

signals:
    // The session locks or the computer goes to sleep.
    void leaving();
    // The session of this program is known (tests wait for it before they lock).
    void sessionFound();

private slots:
    void sessionLocked();
    void sleeping(bool start);
    void screenSaverActive(bool active);

private:
    void listenToSession(QDBusPendingCallWatcher* call);

    QString sessionPath_;
    void* window_ = nullptr; // Windows: the hidden window the session's messages come to
};

} // namespace hv
