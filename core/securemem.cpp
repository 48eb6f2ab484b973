/*
 * Hands out memory for secrets from one process-wide pool and takes it back wiped. SecureAlloc
 * rounds a request up to a size class, or to whole pages when it is larger than a page, and looks
 * in the matching free list before it uses new pages. SecureFree repeats that rounding from the
 * size it is given, so both need the same n. The pool's mutex guards the lists and the page
 * supply. WipeVectorRegisters stands apart from the pool and picks its instructions by what the
 * CPU supports.
 */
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

// Needs pool.mutex held, as it reads and sets warned. No memory at all throws; memory that could
// not be locked is still used, after one warning per process.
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

// Gives the smallest c for which 16 << c is at least n: 16 gives 0, 17 gives 1 and 100 gives 3, a
// block of 128.
int ClassOf(size_t n) {
    int c = 0;
    for (size_t size = MinBlock; size < n; size <<= 1) ++c;
    return c;
}

// With 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, which is 8192 bytes.
size_t RoundToPages(size_t n) {
    const size_t page = MemoryPageSize();
    return (n + page - 1) / page * page;
}

} // namespace

#if defined(__x86_64__)

namespace {

// VZEROALL clears zmm0-15 whole; zmm16-31 exist only with AVX-512 and need clearing one by one.
__attribute__((target("avx"))) void WipeAvx() noexcept {
    // The clobber list makes the compiler keep no live value in these registers across the wipe;
    // volatile keeps it from dropping an instruction that has no outputs.
    __asm__ __volatile__("vzeroall" ::
                             : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                               "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

__attribute__((target("avx512f"))) void WipeAvx512Upper() noexcept {
    __asm__ __volatile__("vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                         "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                         "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                         "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                         "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                         "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                         "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                         "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
                             : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",
                               "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

void WipeSse() noexcept {
    __asm__ __volatile__("xorps %%xmm0, %%xmm0\n\txorps %%xmm1, %%xmm1\n\txorps %%xmm2, %%xmm2\n\t"
                         "xorps %%xmm3, %%xmm3\n\txorps %%xmm4, %%xmm4\n\txorps %%xmm5, %%xmm5\n\t"
                         "xorps %%xmm6, %%xmm6\n\txorps %%xmm7, %%xmm7\n\txorps %%xmm8, %%xmm8\n\t"
                         "xorps %%xmm9, %%xmm9\n\txorps %%xmm10, %%xmm10\n\txorps %%xmm11, %%xmm11\n\t"
                         "xorps %%xmm12, %%xmm12\n\txorps %%xmm13, %%xmm13\n\txorps %%xmm14, %%xmm14\n\t"
                         "xorps %%xmm15, %%xmm15" ::
                             : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                               "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

// The widest registers the CPU has and the OS keeps: 2 = AVX-512, 1 = AVX, 0 = SSE.
int VectorWidth() noexcept {
    static const int width = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") ? 2 : __builtin_cpu_supports("avx") ? 1 : 0;
    }();
    return width;
}

} // namespace

// Chosen by width because an instruction the CPU lacks would end the program. With AVX-512 both
// wipes run, one for each half of the 32 registers.
void WipeVectorRegisters() noexcept {
    const int vectorWidth = VectorWidth();
    if (vectorWidth == 0) {
        WipeSse();
        return;
    }
    WipeAvx();
    if (vectorWidth == 2) WipeAvx512Upper();
}

#else

void WipeVectorRegisters() noexcept {}

#endif

void* SecureAlloc(size_t n) {
    // Zero bytes still get a block of their own; SecureFree makes the same change, so the size
    // class agrees.
    if (n == 0) n = 1;
    Pool& pool = ThePool();
    const size_t page = MemoryPageSize();
    std::lock_guard lock(pool.mutex);
    if (n > page) {
        const size_t bytes = RoundToPages(n);
        // Only an exact size is reused: a free block of 12288 bytes does not serve 8192, because
        // SecureFree would later list it under the smaller size.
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
        // Filled from the end of the page, so the lowest address is handed out first: in a
        // 4096-byte page, blocks of 1024 go in at 3072, 2048, 1024 and 0.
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
    // The size of the whole block, not just n, so that the wipe covers its unused tail as well:
    // 100 gives 128.
    const size_t bytes = n > page ? RoundToPages(n) : MinBlock << ClassOf(n);
    // Wiped before it is listed, as another thread may take the block the moment the lock is
    // released.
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
