#include "platform/shellopen.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "platform/readfile.h"

namespace hv {

bool IsNativeProgram(const QString& path) {
    const QFileInfo info(path);
    QFile f;
    const QByteArray elfMagic("\x7f"
                              "ELF");
    // A FIFO under the name is refused at once, not waited on.
    return info.isExecutable() && OpenRegularFile(QFile::encodeName(path), f) == ReadOpenError::None &&
           f.read(4) == elfMagic;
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
