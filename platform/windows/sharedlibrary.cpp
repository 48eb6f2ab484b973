#include "platform/sharedlibrary.h"

#include <windows.h>

namespace hv {

void* LoadSharedLibrary(const char* fileName, QString& error) {
    // Only from the program's folder and the system's: never from the working folder.
    HMODULE library = LoadLibraryExW(QString::fromUtf8(fileName).toStdWString().c_str(), nullptr,
                                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) error = QStringLiteral("%1: error %2").arg(QString::fromUtf8(fileName)).arg(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* SharedLibrarySymbol(void* library, const char* symbol) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

} // namespace hv
