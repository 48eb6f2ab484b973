// The icons and display names the lists show, looked up once per kind of entry and shared by
// both lists through small indexes (TTreeData::ImageIndex). Files show no icon.
#pragma once

#include <QIcon>
#include <QString>

namespace hv {

enum class ShellItem { Drive, Folder };

struct IconIndexes {
    int normal = -1;
    int open = -1; // shown while the node is selected
};

IconIndexes ShellIconIndexes(ShellItem item);
// A null icon for -1 or an unknown index.
QIcon ShellImage(int index);
// The name a file manager shows for a drive root or folder.
QString ShellDisplayName(const QString& path);

} // namespace hv
