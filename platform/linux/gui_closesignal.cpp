#include "platform/closesignal.h"

#include <csignal>
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <sys/socket.h>
#include <unistd.h>

namespace hv {

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop picks the byte up.
void OnSignal(int) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[0], &c, 1);
}

// Ends the program as the session asked. A modal window (a message box, the password dialog,
// the player) runs a loop of its own: closing only the main window would leave that loop, and
// the program, running. So every modal window is closed as by its Cancel, the main window
// closes as on any other close (saving the settings; a running operation stops at its next
// step and the window closes after it), and once it is closed the application ends, leaving
// every loop. Until then this repeats, since the command a dialog belonged to may open the next
// one.
void EndProgram(QPointer<QWidget> window) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && w->isModal()) w->close();
    if (window && window->isVisible()) window->close();
    if (!window || !window->isVisible()) {
        QCoreApplication::exit(0);
        return;
    }
    QTimer::singleShot(50, window, [window] { EndProgram(window); });
}

} // namespace

void CloseOnTerminationSignal(QWidget* window) {
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[1], &c, 1);
        EndProgram(target);
    });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

} // namespace hv
