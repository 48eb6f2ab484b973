// A D-Bus daemon of the test's own, standing in for the system or the session bus: anyone on it
// may own any name and send anything, so a test can play logind or a screen saver. The daemon
// ends with the object.
#pragma once

#include <csignal>
#include <cstdio>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/types.h>

namespace hvtest {

class PrivateBus {
public:
    PrivateBus() {
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <listen>unix:path=" + QFile::encodeName(dir_.filePath(QStringLiteral("socket"))) + "</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
        f.close();
        const QByteArray command = "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file='" +
                                   QFile::encodeName(config) + "' 2>/dev/null";
        FILE* out = ::popen(command.constData(), "r");
        if (!out) return;
        char line[1024];
        if (std::fgets(line, sizeof line, out)) address_ = QByteArray(line).trimmed();
        if (std::fgets(line, sizeof line, out)) pid_ = QByteArray(line).trimmed().toInt();
        ::pclose(out);
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    QByteArray address() const { return address_; }

private:
    QTemporaryDir dir_;
    QByteArray address_;
    pid_t pid_ = -1;
};

} // namespace hvtest
