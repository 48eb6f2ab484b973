#include "platform/drives.h"

#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include "core/paths.h"
#include "platform/shellicons.h"

namespace hv {

namespace {

// Kernel and memory file systems: they hold no movies and would crowd the list.
bool IsPseudoFileSystem(const QByteArray& type) {
    static const QSet<QByteArray> pseudo = {"proc",        "sysfs",      "tmpfs",      "devtmpfs",    "devpts",
                                            "overlay",     "cgroup",     "cgroup2",    "pstore",      "bpf",
                                            "debugfs",     "tracefs",    "securityfs", "configfs",    "fusectl",
                                            "mqueue",      "hugetlbfs",  "autofs",     "binfmt_misc", "efivarfs",
                                            "rpc_pipefs",  "nsfs",       "ramfs",      "squashfs",    "fuse.gvfsd-fuse",
                                            "fuse.portal", "fuse.lxcfs", "selinuxfs",  "nfsd"};
    return pseudo.contains(type);
}

} // namespace

QList<Drive> LogicalDrives() {
    QList<Drive> drives{{QStringLiteral("/"), ShellDisplayName(QStringLiteral("/"))}};
    QSet<QString> seen{QStringLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || IsPseudoFileSystem(volume.fileSystemType())) continue;
        // Containers bind single files (/etc/hosts) from real disks: only folders are drives.
        if (!QFileInfo(volume.rootPath()).isDir()) continue;
        const QString root = WithTrailingSlash(volume.rootPath());
        if (seen.contains(root)) continue;
        seen.insert(root);
        drives.append({root, ShellDisplayName(root)});
    }
    return drives;
}

} // namespace hv
