// Reading a secret from the controlling terminal without echo.
#pragma once

#include <optional>
#include <string>

namespace hv {

// Shows prompt on the terminal and reads one line with echo off, as UTF-8 without its line
// end. nullopt when there is no terminal or input ended.
std::optional<std::string> ReadSecretFromTerminal(const char* prompt);

// True when standard error is a terminal (progress is shown there only then).
bool StderrIsTerminal();

} // namespace hv
