// Path and caption text helpers of the main program.
#pragma once

#include <QString>

#include "platform/pathtext.h"

namespace hv {

// The full path with every existing component spelled as stored on disk. On a case-sensitive
// file system a component that exists as written stays as written; one that exists only in
// other letter case takes the stored name; one that does not exist stays as written.
QString TrueCasePath(const QString& path);

// Menu and panel captions take "&" as an accelerator mark: these keep it a plain character.
QString EscapeAmpersands(const QString& text);
QString UnescapeAmpersands(const QString& text);

// A name as the user sees it in lists, boxes and titles: every character that would not be seen
// or that moves the text around is written out, so that a name never looks like another or
// like two. Tab, line feed, carriage return and NUL become \t, \n, \r and \0; other C0 and
// C1 controls and DEL become \xHH; the line and paragraph separators and the bidirectional
// embeddings, overrides and isolates become \uHHHH. Only for showing: never a path to use.
QString ShownName(const QString& name);

// A path as the user sees it in messages and panels: native separators, written out as
// ShownName does. A path of more than 260 characters is shortened in the middle to its first
// 100 and last 140, joined by "…", so that the file name at its end stays in view.
QString ShownPath(const QString& path);

// Why a command refuses an entry whose path is not valid text: names the entry and its
// folder as they are shown (U+FFFD for the bytes that are not text). `localPath` is the full
// path's bytes on disk.
QString PathNotTextMessage(const QString& folder, const QString& name, const QByteArray& localPath);

// True for a folder that is a drive for the root-folder rules (never removed or renamed):
// "/", "C:/", the user's home folder and the root of every mounted volume; with or without
// its trailing "/".
bool IsDriveRoot(const QString& path);

} // namespace hv
