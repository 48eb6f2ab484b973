// The record every node of both lists carries: File Tree and Movie Bin.
#pragma once

#include <cstdint>
#include <QByteArray>
#include <QString>

namespace hv {

struct TTreeData {
    QString Path;        // folder holding the entry, ending in "/"; for a drive node its root
    QString Name;        // as the file system spells it; empty for a drive node
    QString DisplayText; // shown instead of Name when not empty (drive nodes)
    int64_t Size = 0;    // bytes; 0 for folders and drives
    bool IsFolder = false;
    bool IsMovie = false;
    bool IsEncrypted = false;
    QString DateText;        // FormatFileTime of the last write, 20 characters
    int32_t ImageIndex = -1; // into the shared icon list (platform/shellicons.h); -1 none
    int32_t SelectedImageIndex = -1;
    QByteArray Thumbnail; // Movie Bin only; empty when there is none

    QString fullPath() const { return Path + Name; }
};

} // namespace hv
