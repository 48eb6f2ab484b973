// What kind of movie a file is, told from its first bytes. A container does not keep the name
// of the movie in it, so Decrypt looks at what it decrypts to propose the movie's own extension.
#pragma once

#include <QByteArray>
#include <QString>

namespace hv {

struct MovieType {
    QString extension; // lower case, without the dot: "avi", "mp4", "mkv"...
    QString filter;    // a save dialog's filter for it, "AVI movie files (*.avi)|*.avi"
    bool recognised = false;
};

// Bytes a detection looks at; fewer (a short movie) are enough for what they hold.
inline constexpr int MovieTypeHeadBytes = 4096;

// AVI (RIFF), ISO base media (mp4, mov, 3gp, m4v by their ftyp brand), Matroska and WebM (the
// EBML DocType), MPEG program and transport streams, ASF, FLV and Ogg. Anything else is AVI,
// unrecognised, as Halvanto has always proposed.
MovieType DetectMovieType(const QByteArray& head);

} // namespace hv
