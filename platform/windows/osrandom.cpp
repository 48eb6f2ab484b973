#include "platform/osrandom.h"

// <windows.h> first: the other Windows headers build on it.
#include <windows.h>

#include <bcrypt.h>
#include <cstdio>
#include <cstdlib>

namespace hv {

void OsRandomBytes(uint8_t* out, size_t n) {
    while (n) {
        const ULONG chunk = ULONG(n > 0x10000000 ? 0x10000000 : n);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            std::fputs("BCryptGenRandom failed\n", stderr);
            std::abort(); // salts and nonces without entropy would be worse than no container
        }
        out += chunk;
        n -= chunk;
    }
}

} // namespace hv
