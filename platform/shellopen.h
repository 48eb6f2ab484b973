// Handing a file to the desktop: a program is started, anything else opens in the
// application the desktop associates with it.
#pragma once

#include <QString>

namespace hv {

// Starts the file as a program of its own when it is one this system runs (executable, ELF),
// otherwise asks the desktop to open it. Neither waits nor reports the outcome.
void ShellOpen(const QString& path);

// True for a file this system runs as a program of its own: a regular, executable ELF file.
bool IsNativeProgram(const QString& path);

} // namespace hv
