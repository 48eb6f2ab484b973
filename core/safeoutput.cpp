#include "safeoutput.h"

#include <filesystem>
#include <QFileInfo>
#include <system_error>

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

OutputError CheckOutputFile(const QString& target, const OutputRules& rules) {
    for (const QString& input : rules.inputs)
        if (!input.isEmpty() && SameFile(input, target)) return OutputError::SameAsInput;
    const QFileInfo info(target);
    if (info.isDir()) return OutputError::IsFolder;
    // A dangling symbolic link takes the name too.
    if (!rules.replace && (info.exists() || info.isSymLink())) return OutputError::Exists;
    return OutputError::None;
}

SafeOutputFile::SafeOutputFile(const QString& target, OutputRules rules) : target_(target), rules_(std::move(rules)) {
    QFileInfo info(target);
    temp_.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                          QStringLiteral(".XXXXXX.part"));
    temp_.setAutoRemove(true);
}

SafeOutputFile::~SafeOutputFile() { discard(); }

OutputError SafeOutputFile::open() {
    if (OutputError refused = check(); refused != OutputError::None) return refused;
    return temp_.open() ? OutputError::None : OutputError::Create;
}

OutputError SafeOutputFile::commit(bool executable) {
    if (done_ || !temp_.isOpen()) return OutputError::Write;
    // Owner-only: these are private movies.
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) perms |= QFile::ExeOwner;
    // On the disk before it takes its name: after a power loss the name never points at a
    // partial file.
    if (!temp_.setPermissions(perms) || !SyncFileToDisk(temp_)) {
        discard();
        return OutputError::Write;
    }
    temp_.close();
    const QString temp = temp_.fileName();
    OutputError result = OutputError::None;
    if (rules_.replace) {
        if (!RenameReplacing(temp, target_)) result = OutputError::Write;
    } else {
        switch (RenameNoReplace(temp, target_)) {
        case RenameOutcome::Renamed: break;
        case RenameOutcome::TargetExists: result = OutputError::Exists; break;
        case RenameOutcome::Failed: result = OutputError::Write; break;
        }
    }
    if (result != OutputError::None) {
        discard();
        return result;
    }
    temp_.setAutoRemove(false);
    done_ = true;
    SyncFolderToDisk(QFileInfo(target_).absolutePath());
    return OutputError::None;
}

void SafeOutputFile::discard() {
    if (done_) return;
    done_ = true;
    temp_.close();
    if (!temp_.fileName().isEmpty()) temp_.remove(); // never created when the folder is missing
}

bool SameFile(const QString& a, const QString& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a.toStdU16String(), b.toStdU16String(), ec) && !ec;
}

} // namespace hv
