/*
 * Opens a movie, seeks to one frame and hands it back as thumbnail JPEG bytes through an exported
 * entry point.
 */
#include "media/framegrab.h"

#include <type_traits>

#include "media/capture.h"
#include "media/framesource.h"

// C linkage keeps the exported name unmangled, so it can be looked up as FrameGrabSymbol.
extern "C" Q_DECL_EXPORT bool HvCaptureMovieFrame(const QString& movie, int64_t n, QByteArray& jpeg, QString& error) {
    hv::FrameSource source;
    if (!source.open(movie, &error)) return false;
    if (!source.seekToFrame(n)) {
        error = QStringLiteral("Frame %1 is past the end of ").arg(n) + movie;
        return false;
    }
    jpeg = hv::CaptureGrabbedFrame(source.lastFrame());
    return true;
}

// The module's entry point has the type the tool calls it by.
static_assert(std::is_same_v<decltype(&HvCaptureMovieFrame), hv::CaptureMovieFrameFunction>);
