#include "media/mpvapi.h"

#include "platform/sharedlibrary.h"

#include <thread>

namespace hv {
namespace {

struct LoadedMpv {
    MpvFunctions functions;
    QString error; // empty once loaded
};

LoadedMpv Load() {
    LoadedMpv loaded;
#ifdef HALVANTO_MPV_LINKED
    // Linked into the program (the Windows build, which is one file with nothing beside it).
#define HV_MPV_TAKE(function) loaded.functions.function = &::function;
    HV_MPV_FUNCTIONS(HV_MPV_TAKE)
#undef HV_MPV_TAKE
    return loaded;
#endif
    const QByteArray name = MpvLibraryName().toLatin1();
    QString why;
    void* library = LoadSharedLibrary(name.constData(), why);
    if (!library) {
        loaded.error = QStringLiteral("the player library %1 cannot be loaded (%2)").arg(MpvLibraryName(), why);
        return loaded;
    }
    QStringList missing;
#define HV_MPV_RESOLVE(function) ResolveFunction(library, #function, loaded.functions.function, missing);
    HV_MPV_FUNCTIONS(HV_MPV_RESOLVE)
#undef HV_MPV_RESOLVE
    if (!missing.isEmpty())
        loaded.error = QStringLiteral("the player library %1 lacks %2").arg(MpvLibraryName(), missing.join(u", "));
    return loaded;
}

const LoadedMpv& Loaded() {
    static const LoadedMpv loaded = Load();
    return loaded;
}

} // namespace

QString MpvLibraryName() { return QStringLiteral("libmpv.so.%1").arg(MPV_CLIENT_API_VERSION >> 16); }

bool LoadMpv(QString& error) {
    error = Loaded().error;
    return error.isEmpty();
}

void PreloadMpv() {
    // The thread object lives to the program's end, which waits for the load: a library still
    // loading when the program ends would have its constructors race the exit.
    static std::jthread preload([] { Loaded(); });
}

const MpvFunctions& Mpv() { return Loaded().functions; }

} // namespace hv
