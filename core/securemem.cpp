#include "securemem.h"

#include <cstdio>
#include <mutex>

#include "bytes.h"
#include "platform/lockedpages.h"

namespace hv {

namespace {

// Blocks up to a page come from pages carved into one size class (16, 32, ... bytes); larger
// ones get pages of their own. Freed blocks are overwritten and kept for the next allocation.
constexpr size_t MinBlock = 16;
constexpr int SmallClasses = 9; // 16 .. 4096 bytes
constexpr size_t PagesPerMap = 16;

struct Pool {
    std::mutex mutex;
    std::vector<void*> free[SmallClasses];
    std::vector<std::pair<void*, size_t>> freeLarge; // block, its size in bytes
    char* pages = nullptr;                           // unused pages of the last map
    size_t pagesLeft = 0;
    bool warned = false;
};

Pool& ThePool() {
    static Pool* pool = new Pool; // never destroyed: secrets may be freed during exit
    return *pool;
}

void* Map(Pool& pool, size_t bytes) {
    LockedPages pages = MapLockedPages(bytes);
    if (!pages.base) throw std::bad_alloc();
    if (!pages.locked && !pool.warned) {
        pool.warned = true;
        std::fputs("Warning: the memory for passwords and keys could not be locked (RLIMIT_MEMLOCK is too low); "
                   "it may be written to swap\n",
                   stderr);
    }
    return pages.base;
}

int ClassOf(size_t n) {
    int c = 0;
    for (size_t size = MinBlock; size < n; size <<= 1) ++c;
    return c;
}

size_t RoundToPages(size_t n) {
    const size_t page = MemoryPageSize();
    return (n + page - 1) / page * page;
}

} // namespace

void* SecureAlloc(size_t n) {
    if (n == 0) n = 1;
    Pool& pool = ThePool();
    const size_t page = MemoryPageSize();
    std::lock_guard lock(pool.mutex);
    if (n > page) {
        const size_t bytes = RoundToPages(n);
        for (auto it = pool.freeLarge.begin(); it != pool.freeLarge.end(); ++it)
            if (it->second == bytes) {
                void* p = it->first;
                pool.freeLarge.erase(it);
                return p;
            }
        return Map(pool, bytes);
    }
    const int c = ClassOf(n);
    std::vector<void*>& free = pool.free[c];
    if (free.empty()) {
        if (pool.pagesLeft == 0) {
            pool.pages = static_cast<char*>(Map(pool, PagesPerMap * page));
            pool.pagesLeft = PagesPerMap;
        }
        char* fresh = pool.pages;
        pool.pages += page;
        --pool.pagesLeft;
        const size_t block = MinBlock << c;
        free.reserve(free.size() + page / block);
        for (size_t at = page; at >= block; at -= block) free.push_back(fresh + at - block);
    }
    void* p = free.back();
    free.pop_back();
    return p;
}

void SecureFree(void* p, size_t n) noexcept {
    if (!p) return;
    if (n == 0) n = 1;
    Pool& pool = ThePool();
    const size_t page = MemoryPageSize();
    const size_t bytes = n > page ? RoundToPages(n) : MinBlock << ClassOf(n);
    WipeBytes(p, bytes);
    std::lock_guard lock(pool.mutex);
    try {
        if (n > page)
            pool.freeLarge.emplace_back(p, bytes);
        else
            pool.free[ClassOf(n)].push_back(p);
    } catch (...) {
        // No room to remember the block: it stays mapped, overwritten, and unused.
    }
}

} // namespace hv
