// halvanto-cli: encrypt, decrypt and inspect containers from scripts and the shell.
#pragma once

#include <QStringList>

namespace hv {

enum CliExit { CliOk = 0, CliError = 1, CliWrongPassword = 2 };

// args: the arguments after the program name.
int RunCli(const QStringList& args);

} // namespace hv
