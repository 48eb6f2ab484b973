// A shared library loaded while the program runs, by its file name (a SONAME, found where the
// system's loader looks), for what a program needs only now and then: the media libraries are
// loaded at the first movie played or decoded, not at start. A loaded library stays until the
// program ends.
#pragma once

#include <QString>
#include <QStringList>

namespace hv {

// The library's handle; null with `error` set to the loader's reason when it cannot be loaded.
void* LoadSharedLibrary(const char* fileName, QString& error);

// The address of `symbol` in the library (or in one it depends on); null when there is none.
void* SharedLibrarySymbol(void* library, const char* symbol);

// Resolves the function `symbol` into `slot`, a pointer of the function's own type (taken from
// the library's header); the name is added to `missing` when the library lacks it.
template <class Function>
void ResolveFunction(void* library, const char* symbol, Function& slot, QStringList& missing) {
    slot = reinterpret_cast<Function>(SharedLibrarySymbol(library, symbol));
    if (!slot) missing << QString::fromLatin1(symbol);
}

} // namespace hv
