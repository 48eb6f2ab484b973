// The drives the File Tree lists at its top level. On Windows they are the drive letters. On
// Linux they are the user's home folder first, then the root "/", then the mounted volumes of
// real storage (disks and their partitions, removable media, network shares), each a drive
// for the File Tree, Drive stats and the root-folder rules (IsDriveRoot in core/paths).
#pragma once

#include <QList>
#include <QString>

namespace hv {

struct Drive {
    QString root;        // Qt separators, ending in "/": "/home/me/", "/", "/media/usb/", "C:/"
    QString displayName; // what the File Tree shows for it
};

// Linux: the home folder (left out when it is "/"), "/", then the other volumes in mount
// order, each root once. Kernel and memory file systems and mounted single files are not
// volumes.
QList<Drive> LogicalDrives();

} // namespace hv
