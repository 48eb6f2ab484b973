// Closing the main window when the session asks the program to end (SIGTERM, SIGINT, SIGHUP),
// so that the settings are saved as on any other close.
#pragma once

class QWidget;

namespace hv {

void CloseOnTerminationSignal(QWidget* window);

} // namespace hv
