// Folder paths as text, the same on every layer: "/" separated, a folder ending in "/".
#pragma once

#include <QByteArray>
#include <QFile>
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

// A path as the bytes the file calls below take (OpenRegularFile and the like): the system's own
// encoding of names on Linux, UTF-8 on Windows, where those calls use the wide names, so that
// a name with characters outside the ANSI code page is reached too.
inline QByteArray LocalPathBytes(const QString& path) {
#ifdef _WIN32
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}
inline QString PathFromLocalBytes(const QByteArray& bytes) {
#ifdef _WIN32
    return QString::fromUtf8(bytes);
#else
    return QFile::decodeName(bytes);
#endif
}

} // namespace hv
