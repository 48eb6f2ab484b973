#include "platform/shellopen.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace hv {

bool IsNativeProgram(const QString& path) {
    const QFileInfo info(path);
    QFile f(path);
    const QByteArray elfMagic("\x7f"
                              "ELF");
    return info.isFile() && info.isExecutable() && f.open(QIODevice::ReadOnly) && f.read(4) == elfMagic;
}

void ShellOpen(const QString& path) {
    const QFileInfo info(path);
    // A Windows program (a self-playing movie made there) goes to whatever the desktop runs
    // such programs with; our own programs run directly, without a shell in between.
    if (IsNativeProgram(path)) {
        QProcess::startDetached(info.absoluteFilePath(), {});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

} // namespace hv
