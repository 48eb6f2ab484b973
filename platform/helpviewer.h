// The help file, an HTML page shipped beside the program, shown in a window of its own.
#pragma once

#include <QString>

class QWidget;

namespace hv {

// Opens (or brings forward) the help window at `anchor` ("300", …; empty for the contents).
void ShowHelp(const QString& helpFile, const QString& anchor, QWidget* owner);
// Closes the help window, when the program ends.
void CloseHelp();

} // namespace hv
