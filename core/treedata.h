// The record every node of both lists carries: File Tree and Movie Bin.
#pragma once

#include <cstdint>
#include <QByteArray>
#include <QFile>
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
    // Empty when the full path is valid text. Otherwise the full path's bytes on disk: Path
    // and Name then show the bytes that are not text as U+FFFD, and the entry must not be
    // opened, renamed or deleted by them (another file may be named so).
    QByteArray RawPath;

    QString fullPath() const { return Path + Name; }
    bool pathIsText() const { return RawPath.isEmpty(); }
    // The full path as the file system takes it.
    QByteArray localPath() const { return pathIsText() ? QFile::encodeName(fullPath()) : RawPath; }
};

} // namespace hv
