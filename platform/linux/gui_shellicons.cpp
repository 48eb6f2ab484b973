#include "platform/shellicons.h"

#include <array>
#include <QDir>
#include <QFileIconProvider>
#include <QStorageInfo>

#include "core/paths.h"

namespace hv {

namespace {

enum Image { DriveImage, FolderImage, OpenFolderImage, ImageCount };

// Built on first use: icons need the application object.
const QIcon& Image(int index) {
    static const std::array<QIcon, ImageCount> images = [] {
        QFileIconProvider provider;
        const QIcon folder = provider.icon(QAbstractFileIconProvider::Folder);
        // Themes give a folder an "open" state of its own; without one both look the same.
        QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"), folder);
        return std::array<QIcon, ImageCount>{provider.icon(QAbstractFileIconProvider::Drive), folder, open};
    }();
    return images[index];
}

} // namespace

IconIndexes ShellIconIndexes(ShellItem item) {
    if (item == ShellItem::Drive) return {DriveImage, DriveImage};
    return {FolderImage, OpenFolderImage};
}

QIcon ShellImage(int index) {
    if (index < 0 || index >= ImageCount) return QIcon();
    return Image(index);
}

QString ShellDisplayName(const QString& path) {
    const QString shown = QDir::toNativeSeparators(WithoutTrailingSlash(path));
    if (path == QLatin1String("/")) return QStringLiteral("Root (/)");
    const QStorageInfo volume(path);
    if (volume.isValid() && volume.rootPath() == QDir(path).absolutePath() && !volume.name().isEmpty())
        return QStringLiteral("%1 (%2)").arg(volume.name(), shown);
    return shown;
}

} // namespace hv
