#include "platform/sharedlibrary.h"

#include <dlfcn.h>

namespace hv {

void* LoadSharedLibrary(const char* fileName, QString& error) {
    // Every symbol now, so that a library lacking one fails here rather than at a later call; its
    // symbols stay its own, out of the way of other libraries'.
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = why ? QString::fromLocal8Bit(why) : QString::fromLatin1(fileName);
    }
    return library;
}

void* SharedLibrarySymbol(void* library, const char* symbol) { return dlsym(library, symbol); }

} // namespace hv
