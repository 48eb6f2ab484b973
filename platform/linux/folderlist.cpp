#include "platform/folderlist.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <QFile>
#include <sys/stat.h>

namespace hv {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDotOrDotDot(const char* name) { return !std::strcmp(name, ".") || !std::strcmp(name, ".."); }

} // namespace

std::vector<FolderEntry> ListFolder(const QByteArray& localFolder) {
    std::vector<FolderEntry> entries;
    DirHandle dir(opendir(localFolder.constData()));
    if (!dir) return entries;
    while (const dirent* e = readdir(dir.get())) {
        if (IsDotOrDotDot(e->d_name)) continue;
        FolderEntry entry;
        entry.localName = QByteArray(e->d_name);
        entry.name = QFile::decodeName(entry.localName);
        entry.nameIsText = QFile::encodeName(entry.name) == entry.localName;
        // A link shows what it points to; a broken one is shown as itself.
        struct stat st {};
        if (fstatat(dirfd(dir.get()), e->d_name, &st, 0) == 0 ||
            fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isFolder = S_ISDIR(st.st_mode);
            entry.size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
            entry.lastWrite =
                QDateTime::fromMSecsSinceEpoch(int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool FolderHasEntries(const QByteArray& localFolder) {
    DirHandle dir(opendir(localFolder.constData()));
    if (!dir) return false;
    while (const dirent* e = readdir(dir.get()))
        if (!IsDotOrDotDot(e->d_name)) return true;
    return false;
}

} // namespace hv
