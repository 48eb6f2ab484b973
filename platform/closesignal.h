// Ending the program when the session asks (SIGTERM, SIGINT, SIGHUP): the main window closes as on
// any other close, so that the settings are saved, also while a modal window is open.
#pragma once

class QWidget;

namespace hv {

void CloseOnTerminationSignal(QWidget* window);

} // namespace hv
