// The entries of a folder, every one of them: also those whose names are not valid text
// (bytes written by a system with another encoding, such as Latin-1 "caf\xe9.avi"), which Qt's
// own folder listing leaves out. Such a name is shown with U+FFFD for the bytes that are not
// text; the entry is reached only through the bytes it is stored under.
#pragma once

#include <cstdint>
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace hv {

struct FolderEntry {
    QByteArray localName;   // the name's bytes on disk
    QString name;           // as text; U+FFFD for bytes that are not
    bool nameIsText = true; // name and localName are the same name
    bool isFolder = false;  // a folder, or a link to one
    bool isLink = false;    // a symbolic link (to a folder, a file or nothing)
    int64_t size = 0;       // bytes of a file; 0 for anything else
    QDateTime lastWrite;    // invalid when unknown
};

// Every entry of the folder (given by its bytes on disk) but "." and "..", hidden ones
// included, in the order the file system returns them. Empty when it cannot be read.
std::vector<FolderEntry> ListFolder(const QByteArray& localFolder);

// The devices (st_dev) of the mounted file systems that hold no files of the user's but the
// kernel's views of processes, devices and settings: proc, sysfs, devtmpfs, cgroup and the like.
// A walk that looks for the user's files does not go into them: /proc alone names every folder
// again under each process.
std::vector<uint64_t> PseudoFileSystemDevices();

// True as soon as the folder holds one entry, hidden ones and names that are not text
// included; false when it is empty or cannot be read.
bool FolderHasEntries(const QByteArray& localFolder);

} // namespace hv
