#include "platform/osrandom.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace hv {

void OsRandomBytes(uint8_t* out, size_t n) {
    while (n) {
        ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::perror("getrandom");
            std::abort(); // salts and nonces without entropy would be worse than no container
        }
        out += got;
        n -= size_t(got);
    }
}

} // namespace hv
