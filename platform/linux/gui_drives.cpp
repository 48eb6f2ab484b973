#include "platform/drives.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include "platform/pathtext.h"
#include "platform/shellicons.h"

namespace hv {

namespace {

// Kernel and memory file systems: they hold no movies and would crowd the list. Read-only
// images of installed software (snaps) too.
bool IsPseudoFileSystem(const QByteArray& type) {
    static const QSet<QByteArray> pseudo = {"proc",        "sysfs",      "tmpfs",      "devtmpfs",    "devpts",
                                            "overlay",     "cgroup",     "cgroup2",    "pstore",      "bpf",
                                            "debugfs",     "tracefs",    "securityfs", "configfs",    "fusectl",
                                            "mqueue",      "hugetlbfs",  "autofs",     "binfmt_misc", "efivarfs",
                                            "rpc_pipefs",  "nsfs",       "ramfs",      "squashfs",    "fuse.gvfsd-fuse",
                                            "fuse.portal", "fuse.lxcfs", "selinuxfs",  "nfsd"};
    return pseudo.contains(type);
}

// Storage a user keeps files on: a block device (disks, partitions, memory cards, USB sticks,
// mounted disk images) or a network share.
bool IsRealStorage(const QStorageInfo& volume) {
    static const QSet<QByteArray> network = {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
    const QByteArray type = volume.fileSystemType();
    if (IsPseudoFileSystem(type)) return false;
    return volume.device().startsWith("/dev/") || network.contains(type);
}

} // namespace

QList<Drive> LogicalDrives() {
    QList<Drive> drives;
    QSet<QString> seen;
    const auto add = [&](const QString& root, const QString& name) {
        if (seen.contains(root)) return;
        seen.insert(root);
        drives.append({root, name});
    };
    const QString home = WithTrailingSlash(QDir::cleanPath(QDir::homePath()));
    if (home != QLatin1String("/") && QFileInfo(home).isDir())
        add(home, QStringLiteral("Home (%1)").arg(QDir::toNativeSeparators(home.chopped(1))));
    add(QStringLiteral("/"), ShellDisplayName(QStringLiteral("/")));
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || !IsRealStorage(volume)) continue;
        // Containers bind single files (/etc/hosts) from real disks: only folders are drives.
        if (!QFileInfo(volume.rootPath()).isDir()) continue;
        // The boot partitions belong to the system, not to the user's files.
        const QString root = WithTrailingSlash(volume.rootPath());
        if (root.startsWith(QLatin1String("/boot/"))) continue;
        add(root, ShellDisplayName(root));
    }
    return drives;
}

} // namespace hv
