/*
 * Reads folders and the mount table straight from the system, so that names pass through as raw
 * bytes. The two folder functions share a handle that closes itself and a filter for the dot
 * entries, and both answer an unreadable folder like an empty one. The mount table is parsed
 * separately into device numbers, which a caller can compare with the st_dev of a folder it is
 * about to enter.
 */
#include "platform/folderlist.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <QFile>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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
        // Decoding and encoding again must give the same bytes. For "caf\xe9.avi" under UTF-8, the
        // lone byte becomes U+FFFD, which encodes as three other bytes, so the flag is false.
        entry.nameIsText = QFile::encodeName(entry.name) == entry.localName;
        // A link shows what it points to; a broken one is shown as itself.
        struct stat st {};
        // Some file systems leave d_type unknown; only then is an extra lstat-like call spent on
        // the question.
        entry.isLink = e->d_type == DT_LNK ||
                       (e->d_type == DT_UNKNOWN && fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(st.st_mode));
        // The second call succeeds for a broken link, which then has size 0 and the link's own
        // time. If both fail, the entry is still listed, with its defaults.
        if (fstatat(dirfd(dir.get()), e->d_name, &st, 0) == 0 ||
            fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isFolder = S_ISDIR(st.st_mode);
            entry.size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
            // In UTC: a local time would read the time zone again for every file.
            entry.lastWrite = QDateTime::fromMSecsSinceEpoch(
                int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<uint64_t> PseudoFileSystemDevices() {
    static const char* const types[] = {"proc",     "sysfs",   "devtmpfs",  "devpts",   "cgroup",     "cgroup2",
                                        "debugfs",  "tracefs", "securityfs", "pstore",  "bpf",        "configfs",
                                        "fusectl",  "mqueue",  "hugetlbfs", "efivarfs", "selinuxfs", "binfmt_misc",
                                        "rpc_pipefs", "nsfs"};
    std::vector<uint64_t> devices;
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly)) return devices;
    // "36 35 98:0 /root /mnt opts [optional fields] - TYPE SOURCE opts"
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so the type is found from the "-" after them, not
        // by a fixed position.
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 3 || dash < 0 || dash + 1 >= fields.size()) continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        if (numbers.size() != 2) continue;
        for (const char* type : types) {
            if (fields[dash + 1] != type) continue;
            // For the sample line, "98:0" becomes makedev(98, 0).
            devices.push_back(makedev(numbers[0].toUInt(), numbers[1].toUInt()));
            break;
        }
    }
    return devices;
}

bool FolderHasEntries(const QByteArray& localFolder) {
    DirHandle dir(opendir(localFolder.constData()));
    if (!dir) return false;
    while (const dirent* e = readdir(dir.get()))
        if (!IsDotOrDotDot(e->d_name)) return true;
    return false;
}

} // namespace hv
