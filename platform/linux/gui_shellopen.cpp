#include "platform/shellopen.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace hv {

void ShellOpen(const QString& path) {
    const QFileInfo info(path);
    QFile f(path);
    // A Windows program (a self-playing movie made there) goes to whatever the desktop runs
    // such programs with; our own programs run directly, without a shell in between.
    if (info.isFile() && info.isExecutable() && f.open(QIODevice::ReadOnly) && f.read(4) == "\x7f" "ELF") {
        QProcess::startDetached(info.absoluteFilePath(), {});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

} // namespace hv
