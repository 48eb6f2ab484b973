// The desktop's trash, from which the file manager can put a file back where it was.
#pragma once

#include <QString>

namespace hv {

// Moves the file (a link itself, never its target) to the trash of the user's desktop. False,
// with *reason set, when it stays where it is.
bool MoveToTrash(const QString& path, QString* reason);

// The same into the trash of the volume whose top folder is `topdir`, for the user `uid`: what
// MoveToTrash does for a file outside the volume of the home trash. It uses $topdir/.Trash/UID
// when .Trash is a real folder with the sticky bit, otherwise $topdir/.Trash-UID, each (with its
// files/ and info/) only when it belongs to `uid` and no one else can write it.
bool MoveToVolumeTrash(const QString& path, const QString& topdir, unsigned uid, QString* reason);

} // namespace hv
