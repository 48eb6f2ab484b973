/*
 * Writes an output through a file that does not have its final name yet and gives it the target's
 * name in commit(). A caller runs open(), writes through file() and ends with commit() or
 * discard(). open() prefers a file without a name and falls back to a hidden one; unnamed_ tells
 * commit() which of the two it has to name. Once done_ is set, commit() refuses and discard(),
 * which the destructor also calls, does nothing.
 */
#include "safeoutput.h"

#include <filesystem>
#include <QFileInfo>
#include <QRandomGenerator>
#include <system_error>
#include <unistd.h>

#include "paths.h"
#include "platform/filecommit.h"

namespace hv {

QString OutputErrorText(OutputError error, const QString& target) {
    const QString shown = ShownPath(target);
    switch (error) {
    case OutputError::None: break;
    case OutputError::SameAsInput: return QStringLiteral("Output file is the same as the source file: ") + shown;
    case OutputError::IsFolder: return QStringLiteral("Output is a folder, not a file: ") + shown;
    case OutputError::Exists: return QStringLiteral("File already exists: ") + shown;
    case OutputError::Create: return QStringLiteral("Error creating ") + shown;
    case OutputError::Write: return QStringLiteral("Error writing to ") + shown;
    }
    return QString();
}

// The inputs are compared first, so an output that is also an input is refused even when replacing
// is allowed. isDir() follows links, so a link to a folder counts as a folder.
OutputError CheckOutputFile(const QString& target, const OutputRules& rules) {
    for (const QString& input : rules.inputs)
        if (!input.isEmpty() && SameFile(input, target)) return OutputError::SameAsInput;
    const QFileInfo info(target);
    if (info.isDir()) return OutputError::IsFolder;
    // A dangling symbolic link takes the name too.
    if (!rules.replace && (info.exists() || info.isSymLink())) return OutputError::Exists;
    return OutputError::None;
}

namespace {

OutputError NamingError(RenameOutcome outcome) {
    switch (outcome) {
    case RenameOutcome::Renamed: break;
    case RenameOutcome::TargetExists: return OutputError::Exists;
    case RenameOutcome::Failed: return OutputError::Write;
    }
    return OutputError::None;
}

} // namespace

SafeOutputFile::SafeOutputFile(const QString& target, OutputRules rules) : target_(target), rules_(std::move(rules)) {}

SafeOutputFile::~SafeOutputFile() { discard(); }

OutputError SafeOutputFile::open() {
    if (OutputError refused = check(); refused != OutputError::None) return refused;
    if (const int fd = OpenUnnamedFile(QFileInfo(target_).absolutePath()); fd >= 0) {
        // On success file_ owns the descriptor and closes it; on failure it is still ours to
        // close.
        if (!file_.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return OutputError::Create;
        }
        unnamed_ = true;
        return OutputError::None;
    }
    // A hidden name of our own beside the target, taken only while it is free.
    const QFileInfo info(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For /v/a.mp4 the name may be /v/.a.mp4.4711.part. Staying in the target's folder lets
        // the later rename work without copying.
        tempName_ = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                    QString::number(QRandomGenerator::global()->generate() % 1000000) + QStringLiteral(".part");
        file_.setFileName(tempName_);
        // Owner-only from the start: the bytes may be a decrypted movie.
        if (file_.open(QIODevice::ReadWrite | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            return OutputError::None;
        // A taken name is worth another number; any other failure, such as a folder without write
        // permission, would only repeat.
        if (QFileInfo::exists(tempName_) || QFileInfo(tempName_).isSymLink()) continue;
        break;
    }
    // Forgotten so that discard() cannot remove a file of that name which belongs to someone else.
    tempName_.clear();
    return OutputError::Create;
}

OutputError SafeOutputFile::commit(bool executable) {
    if (done_ || !file().isOpen()) return OutputError::Write;
    // Owner-only: these are private movies. On the disk before it takes its name: after a
    // power loss the name never points at a partial file.
    const QFileInfo replaced(target_);
    // A link passes on no permissions, since those read here would be its target's. With keepMode
    // the executable argument has no effect.
    const bool keepMode = rules_.replace && rules_.keepReplacedMode && replaced.isFile() && !replaced.isSymLink();
    const bool permitted = keepMode ? file().setPermissions(replaced.permissions())
                                    : SetOwnerOnlyPermissions(file(), executable);
    if (!permitted || !SyncFileToDisk(file())) {
        discard();
        return OutputError::Write;
    }
    // Must come before the close below: the file has no name, so it is reached through its open
    // descriptor.
    if (unnamed_) return nameUnnamedFile();
    file_.close();
    const QString temp = tempName_;
    OutputError result = OutputError::None;
    if (rules_.replace) {
        if (!RenameReplacing(temp, target_)) result = OutputError::Write;
    } else {
        result = NamingError(RenameNoReplace(temp, target_));
    }
    if (result != OutputError::None) {
        discard();
        return result;
    }
    tempName_.clear();
    done_ = true;
    SyncFolderToDisk(QFileInfo(target_).absolutePath());
    return OutputError::None;
}

OutputError SafeOutputFile::nameUnnamedFile() {
    const int fd = file_.handle();
    OutputError result = OutputError::None;
    if (rules_.replace) {
        if (!LinkUnnamedFileReplacing(fd, target_)) result = OutputError::Write;
    } else {
        result = NamingError(LinkUnnamedFile(fd, target_));
    }
    // Set on failure too: closing frees the file, so discard() has nothing left to do.
    done_ = true;
    file_.close(); // without a name it is gone now
    if (result == OutputError::None) SyncFolderToDisk(QFileInfo(target_).absolutePath());
    return result;
}

void SafeOutputFile::discard() {
    if (done_) return;
    done_ = true;
    file_.close(); // an unnamed file goes with its last handle
    if (!tempName_.isEmpty()) QFile::remove(tempName_);
    tempName_.clear();
}

// Compares the files themselves, not the spelling of the paths. A path that does not exist gives
// false, so a new output never matches an input.
bool SameFile(const QString& a, const QString& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a.toStdU16String(), b.toStdU16String(), ec) && !ec;
}

} // namespace hv
