#include "platform/lockedpages.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hv {

size_t MemoryPageSize() { return size_t(sysconf(_SC_PAGESIZE)); }

LockedPages MapLockedPages(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {};
    madvise(p, bytes, MADV_DONTDUMP);
    // The system call itself: a sanitizer's mlock() pretends to lock and does nothing.
    return {p, syscall(SYS_mlock, p, bytes) == 0};
}

void MakeProcessUndumpable() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

} // namespace hv
