// Pages for passwords and keys: kept in RAM and left out of core dumps. The secure allocator
// of the core is built on them, so they are compiled into the core; they use nothing but the C
// library of the OS.
#pragma once

#include <cstddef>

namespace hv {

struct LockedPages {
    void* base = nullptr; // null: the OS gave no memory
    bool locked = false;  // false: the pages may be swapped (the lock limit is too low)
};

size_t MemoryPageSize();

// Maps `bytes` (a multiple of the page size) of zeroed memory, leaves it out of core dumps and
// locks it in RAM where the process's lock limit allows. The pages are never given back.
LockedPages MapLockedPages(size_t bytes);

// No core dump of this process, and no other process of the user may read its memory.
void MakeProcessUndumpable();

} // namespace hv
