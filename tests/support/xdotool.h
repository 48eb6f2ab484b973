// Real pointer and key events through the X server, for the tests on a real X display.
#pragma once

#include <QDebug>
#include <QProcess>
#include <QStringList>

namespace hvtest {

// Runs xdotool; each event is processed by the server before it returns (with --sync where the
// arguments ask for it).
inline bool Xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << p.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace hvtest
