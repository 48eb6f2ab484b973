// The frame grabber that the command-line tool loads only when it needs a frame of a movie
// (a thumbnail from frame N), so that its other commands start without FFmpeg and without
// Qt's GUI library. It is a module of its own, "halvanto-frames.so", beside the program.
#pragma once

#include <cstdint>
#include <QByteArray>
#include <QString>

namespace hv {

// Frame n of the movie as thumbnail JPEG bytes. False with `error` set, for the user, naming
// the movie and the reason.
using CaptureMovieFrameFunction = bool (*)(const QString& movie, int64_t n, QByteArray& jpeg, QString& error);

inline constexpr char FrameGrabModule[] = "halvanto-frames.so";
inline constexpr char FrameGrabSymbol[] = "HvCaptureMovieFrame";

} // namespace hv
