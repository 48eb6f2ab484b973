// Folder paths as text, the same on every layer: "/" separated, a folder ending in "/".
#pragma once

#include <QString>

namespace hv {

// "/" or "C:/": the roots whose "/" is part of the name and cannot be dropped.
inline bool IsFileSystemRoot(const QString& path) {
    return path == QLatin1String("/") ||
           (path.size() == 3 && path[1] == QLatin1Char(':') && path[2] == QLatin1Char('/') && path[0].isLetter());
}

// The folder without its trailing "/", unless it is "/" or "C:/", where the "/" is part of
// the name.
inline QString WithoutTrailingSlash(const QString& folder) {
    if (folder.endsWith(QLatin1Char('/')) && !IsFileSystemRoot(folder)) return folder.left(folder.size() - 1);
    return folder;
}

inline QString WithTrailingSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace hv
