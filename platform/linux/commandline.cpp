#include "platform/commandline.h"

#include <cstring>
#include <QCoreApplication>
#include <QFile>

namespace hv {

QStringList ProgramArguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

void WipeProgramArgument(int argc, char** argv, int index) {
    // /proc/PID/cmdline reads this very memory.
    if (index >= 0 && index + 1 < argc) std::memset(argv[index + 1], 'x', std::strlen(argv[index + 1]));
}

QString OwnProgramFile() {
    // The link names the file itself, also when it was started through another link or by a
    // relative path, and also after the process changed its working folder.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return exe.isEmpty() ? QCoreApplication::applicationFilePath() : exe;
}

} // namespace hv
