// The file-system steps that finish an output file: writing it through to the disk and giving
// it its name. The safe-output path of the core is built on them, so they are compiled into
// the core; they use nothing but the C library of the OS.
#pragma once

#include <cstdint>
#include <QByteArray>
#include <QString>

class QFileDevice;

namespace hv {

// Writes the open file's data and attributes through to the disk. False: they may not all be
// there (a write error the OS reports only now, such as a full disk on a network file system).
bool SyncFileToDisk(QFileDevice& file);

// Asks the OS to start writing this range of the open file to the disk now, without waiting
// for it: the final sync of a large output then finds most of it written already.
void StartWritingToDisk(QFileDevice& file, int64_t offset, int64_t length);

// Writes a folder's entries through to the disk, so that a name just given in it survives a
// power loss. Best effort: some file systems cannot sync a folder, and the name is given already.
void SyncFolderToDisk(const QString& folder);

enum class RenameOutcome { Renamed, TargetExists, Failed };

// Moves `from` to `to` in the same folder without ever replacing a file that has the name `to`
// (also one that appears while the call runs).
RenameOutcome RenameNoReplace(const QString& from, const QString& to);
// The same with each name taken in an open folder (or AT_FDCWD): the name `to` is given in
// that very folder, even should its path meanwhile lead elsewhere.
RenameOutcome RenameNoReplaceAt(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to);

// Moves `from` onto `to`, replacing a file of that name in one step.
bool RenameReplacing(const QString& from, const QString& to);

// Opens a new, empty file in `folder` that has no name yet (Linux O_TMPFILE), readable and
// writable by the owner only: if the program ends before the file is given a name, nothing is
// left behind. -1 where the file system cannot make such files; the caller then writes a named
// temporary file. HALVANTO_NAMED_TEMP_FILES=1 in the environment makes it always -1, so that
// the named way can be tried anywhere.
int OpenUnnamedFile(const QString& folder);

// Gives the open unnamed file `fd` the name `to`, never replacing a file of that name.
RenameOutcome LinkUnnamedFile(int fd, const QString& to);

// Gives the open unnamed file `fd` the name `to`, replacing a file of that name in one step.
bool LinkUnnamedFileReplacing(int fd, const QString& to);

// Sets the open file's permissions to the owner's reading and writing, and running when
// `executable`, whatever the umask.
bool SetOwnerOnlyPermissions(QFileDevice& file, bool executable);

} // namespace hv
