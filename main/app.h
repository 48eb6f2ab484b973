// The program-wide state of Halvanto, one instance made in main() and handed to whoever needs
// it: settings, the random generator, the current container's headers and key.
#pragma once

#include <memory>
#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include "core/container.h"
#include "core/passwordqueue.h"
#include "core/prng.h"
#include "core/settings.h"

namespace hv {

struct AppState {
    Settings settings;
    WindowGeometry geometry;
    PrngState prng;
    CurrentMovie movie;               // headers and key of the container last written or unlocked
    PasswordQueue queue;              // passwords that fitted in this run
    QByteArray thumbnailStream;       // the thumbnail bytes last captured or read
    std::unique_ptr<QSettings> store; // where the settings are loaded from and saved to
    QString programPath;              // the running program
    QString helpFile;                 // hlvnt.html beside the program
};

// Names the application for the message boxes. No display name is set: the platform would
// append it to every window's caption ("Preferences — Halvanto").
inline void NameApplication() { QCoreApplication::setApplicationName(QStringLiteral("Halvanto")); }

} // namespace hv
