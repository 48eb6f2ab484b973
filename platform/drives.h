// The drives the File Tree lists at its top level: on Windows the drive letters, on Linux the
// root and the mounted volumes of real storage.
#pragma once

#include <QList>
#include <QString>

namespace hv {

struct Drive {
    QString root;        // Qt separators, ending in "/": "/", "/media/usb/", "C:/"
    QString displayName; // what the File Tree shows for it
};

// The root first, then the other volumes in mount order.
QList<Drive> LogicalDrives();

} // namespace hv
