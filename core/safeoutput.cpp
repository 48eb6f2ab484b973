#include "safeoutput.h"

#include <filesystem>
#include <QFileInfo>
#include <system_error>

namespace hv {

SafeOutputFile::SafeOutputFile(const QString& target) : target_(target) {
    QFileInfo info(target);
    temp_.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                          QStringLiteral(".XXXXXX.part"));
    temp_.setAutoRemove(true);
}

SafeOutputFile::~SafeOutputFile() { discard(); }

bool SafeOutputFile::open() { return temp_.open(); }

bool SafeOutputFile::commit(bool executable) {
    if (done_ || !temp_.isOpen()) return false;
    // Owner-only: these are private movies.
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) perms |= QFile::ExeOwner;
    temp_.setPermissions(perms);
    if (!temp_.flush()) return false;
    temp_.close();
    std::error_code ec;
    std::filesystem::rename(temp_.fileName().toStdU16String(), target_.toStdU16String(), ec);
    if (ec) return false;
    temp_.setAutoRemove(false);
    done_ = true;
    return true;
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
