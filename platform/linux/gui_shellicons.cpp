#include "platform/shellicons.h"

#include <array>
#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QStorageInfo>
#include <QStyle>

#include "platform/pathtext.h"

namespace hv {

namespace {

enum Image { DriveImage, FolderImage, OpenFolderImage, ImageCount };

// Built on first use: icons need the application object.
const QIcon& Image(int index) {
    static const std::array<QIcon, ImageCount> images = [] {
        QFileIconProvider provider;
        // A selected folder shows the open picture, so the pair must differ: the theme's pair
        // when it has both, else the style's, which every style draws apart.
        const QString folderName = QStringLiteral("folder"), openName = QStringLiteral("folder-open");
        const bool themed = QIcon::hasThemeIcon(folderName) && QIcon::hasThemeIcon(openName);
        const QStyle* style = QApplication::style();
        const QIcon folder = themed ? QIcon::fromTheme(folderName) : style->standardIcon(QStyle::SP_DirClosedIcon);
        const QIcon open = themed ? QIcon::fromTheme(openName) : style->standardIcon(QStyle::SP_DirOpenIcon);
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
