// The desktop's trash, from which the file manager can put a file back where it was.
#pragma once

#include <QString>

namespace hv {

// Moves the file (a link itself, never its target) to the trash of the user's desktop. False,
// with *reason set, when it stays where it is.
bool MoveToTrash(const QString& path, QString* reason);

} // namespace hv
