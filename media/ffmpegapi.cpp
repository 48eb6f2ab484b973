/*
 * Loads the FFmpeg libraries at the first request and fills the table of function pointers.
 * LoadFFmpeg and FFmpeg both go through Loaded(), which keeps the outcome of a single Load(): an
 * error text or a complete table. An empty error text is what marks success.
 */
#include "media/ffmpegapi.h"

#include "platform/sharedlibrary.h"

namespace hv {
namespace {

// In the order they are loaded, each after those it depends on.
enum Library { AvUtil, SwScale, AvCodec, AvFormat, LibraryCount };

struct LoadedFFmpeg {
    FFmpegFunctions functions;
    QString error; // empty once loaded
};

LoadedFFmpeg Load() {
    LoadedFFmpeg loaded;
    const QStringList names = FFmpegLibraryNames();
    void* libraries[LibraryCount] = {};
    // i indexes both the names and the handles, so Library and FFmpegLibraryNames() must keep the
    // same order.
    for (int i = 0; i < LibraryCount; ++i) {
        QString why;
        libraries[i] = LoadSharedLibrary(names[i].toLatin1().constData(), why);
        if (!libraries[i]) {
            loaded.error = QStringLiteral("the video library %1 cannot be loaded (%2)").arg(names[i], why);
            return loaded;
        }
    }
    QStringList missing;
#define HV_FFMPEG_RESOLVE(library, function)                                                                           \
    ResolveFunction(libraries[library], #function, loaded.functions.function, missing);
    HV_FFMPEG_FUNCTIONS(HV_FFMPEG_RESOLVE)
#undef HV_FFMPEG_RESOLVE
    if (!missing.isEmpty()) {
        loaded.error = QStringLiteral("the video libraries lack %1").arg(missing.join(u", "));
        return loaded;
    }
    // FFmpeg's warnings about damaged frames are for developers; the user sees our own texts.
    loaded.functions.av_log_set_level(AV_LOG_ERROR);
    return loaded;
}

const LoadedFFmpeg& Loaded() {
    // Initialized once even if threads race here; a failure is kept too, so loading is not tried
    // again.
    static const LoadedFFmpeg loaded = Load();
    return loaded;
}

} // namespace

QStringList FFmpegLibraryNames() {
    // With an avutil major of 58 this gives libavutil.so.58. The major must match the headers,
    // whose struct layouts the program uses directly.
    const auto name = [](const char* library, int major) { return QStringLiteral("lib%1.so.%2").arg(library).arg(major); };
    return {name("avutil", LIBAVUTIL_VERSION_MAJOR), name("swscale", LIBSWSCALE_VERSION_MAJOR),
            name("avcodec", LIBAVCODEC_VERSION_MAJOR), name("avformat", LIBAVFORMAT_VERSION_MAJOR)};
}

bool LoadFFmpeg(QString& error) {
    error = Loaded().error;
    return error.isEmpty();
}

const FFmpegFunctions& FFmpeg() { return Loaded().functions; }

} // namespace hv
