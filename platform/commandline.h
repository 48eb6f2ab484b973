// The program's command line and its own file. The self-playing stub reads its arguments before
// anything else sees them and overwrites a password among them where other processes of the
// system read the command line (the process list).
#pragma once

#include <QString>
#include <QStringList>

namespace hv {

// The arguments after the program's name, as the user gave them.
QStringList ProgramArguments(int argc, char** argv);

// Overwrites argument `index` (0: the first after the program's name) with "x"s in the process's
// own memory of its command line, keeping its length, so that the others stay as they were.
void WipeProgramArgument(int argc, char** argv, int index);

// The running program's own file, whatever name or path it was started by.
QString OwnProgramFile();

} // namespace hv
