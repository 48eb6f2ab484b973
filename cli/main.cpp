#include <QStringList>

#include "cli/cli.h"
#include "platform/lockedpages.h"

int main(int argc, char** argv) {
    // The password and the key: no core dump of them, no other process of the user reading them.
    hv::MakeProcessUndumpable();
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return hv::RunCli(args);
}
