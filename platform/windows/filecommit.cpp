#include "platform/filecommit.h"

#include <io.h>
#include <QFileDevice>
#include <windows.h>

namespace hv {

namespace {

std::wstring Wide(const QString& path) {
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
}

} // namespace

bool SyncFileToDisk(QFileDevice& file) {
    if (!file.flush()) return false;
    const intptr_t handle = _get_osfhandle(file.handle());
    return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

// Windows writes a file's cached data out by itself soon after it is written; the final flush
// waits for what is left.
void StartWritingToDisk(QFileDevice&, int64_t, int64_t) {}

// Windows keeps a folder's entries with the file system's own journal; there is nothing to flush.
void SyncFolderToDisk(const QString&) {}

RenameOutcome RenameNoReplace(const QString& from, const QString& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name, in one step.
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return RenameOutcome::Renamed;
    const DWORD why = GetLastError();
    return why == ERROR_ALREADY_EXISTS || why == ERROR_FILE_EXISTS ? RenameOutcome::TargetExists
                                                                   : RenameOutcome::Failed;
}

RenameOutcome RenameNoReplaceAt(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to) {
    // Windows has no folder handles to name files in: only names taken as they are (-100, the
    // value that stands for "the working folder" on Linux).
    constexpr int WorkingFolder = -100;
    if (fromFolder != WorkingFolder || toFolder != WorkingFolder) return RenameOutcome::Failed;
    return RenameNoReplace(QString::fromUtf8(from), QString::fromUtf8(to));
}

bool RenameReplacing(const QString& from, const QString& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Windows has no files without a name: the caller writes a named temporary file.
int OpenUnnamedFile(const QString&) { return -1; }
RenameOutcome LinkUnnamedFile(int, const QString&) { return RenameOutcome::Failed; }
bool LinkUnnamedFileReplacing(int, const QString&) { return false; }

// A new file takes the access list of its folder, which in the user's own folders lets only the
// user (and the system and administrators) in; nothing to narrow here.
bool SetOwnerOnlyPermissions(QFileDevice&, bool) { return true; }

} // namespace hv
