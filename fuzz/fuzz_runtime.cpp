// The portable self-playing movie's launcher reads its footer and unpacks its runtime from a file
// anyone may send. Whatever the file, a start either has a runtime in the cache that checks, with
// nothing else there, or fails and leaves the cache as it was; nothing is written outside it.
//
// Input: a mode byte, then the rest. Even: the rest is the movie file itself, footer, trailer and
// payload as they come. Odd: the rest is the runtime's archive, compressed and put into a movie
// with a matching footer and hash, so that the archive reader is reached past the decompressor
// and the hash.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zstd.h>

#include "core/bytes.h"
#include "core/sha256.h"
#include "stub/portable/runtimecache.h"

namespace {

// A runtime far larger than any input here is a decompression bomb, not a player.
constexpr uint64_t MaxArchive = 1 << 20;

struct Place {
    std::string base, cache;
    int cacheFd = -1;
    Place() {
        char name[] = "/dev/shm/fuzz-runtime-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        base = name;
        cache = base + "/cache";
        if (::mkdir(cache.c_str(), 0700) != 0) std::abort();
        cacheFd = ::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (cacheFd < 0) std::abort();
    }
    ~Place() { (void)std::system(("rm -rf " + base).c_str()); }
};

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

// The movie as the portable stub makes it around an archive: launcher bytes, payload, footer,
// container, trailer.
std::string WrapArchive(const uint8_t* archive, size_t size) {
    std::string payload(ZSTD_compressBound(size), '\0');
    payload.resize(ZSTD_compress(payload.data(), payload.size(), archive, size, 1));
    const hv::Sha256Digest hash = hv::Sha256({reinterpret_cast<const uint8_t*>(payload.data()), payload.size()});
    const std::string launcher = "\x7f"
                                 "ELF";
    uint8_t footer[hv::rt::FooterSize];
    std::memcpy(footer, hv::rt::FooterMagic, sizeof hv::rt::FooterMagic);
    hv::StoreLE64(footer + 8, launcher.size());
    hv::StoreLE64(footer + 16, payload.size());
    std::memcpy(footer + 24, hash.data(), hash.size());
    std::string movie = launcher + payload + std::string(reinterpret_cast<char*>(footer), sizeof footer);
    uint8_t trailer[4];
    hv::StoreLE32(trailer, uint32_t(movie.size()));
    return movie + "HLVNT" + std::string(reinterpret_cast<char*>(trailer), sizeof trailer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    if (size == 0) return 0;
    const std::string movie =
        data[0] & 1 ? WrapArchive(data + 1, size - 1) : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    const int fd = ::memfd_create("movie", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, movie.data(), movie.size()) != ssize_t(movie.size())) std::abort();

    hv::rt::Footer footer;
    std::string error, notice, why;
    if (hv::rt::ReadFooter(fd, footer, error)) {
        if (footer.payloadOffset + footer.payloadSize > movie.size()) __builtin_trap();
        const std::string name = hv::rt::RuntimeName(footer);
        bool unpacked = false;
        const bool ok = hv::rt::PrepareRuntime(fd, footer, place.cacheFd, name, unpacked, notice, error, MaxArchive);
        const std::vector<std::string> inCache = Names(place.cache);
        if (ok) {
            // Exactly the runtime, and it checks as it is.
            if (inCache != std::vector<std::string>{name} || !hv::rt::CheckRuntime(place.cacheFd, name, why))
                __builtin_trap();
        } else if (!inCache.empty() || error.empty()) {
            __builtin_trap();
        }
        std::string aside;
        if (ok && (!hv::rt::RemoveRuntime(place.cacheFd, name, aside, error) || !aside.empty())) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    if (Names(place.base) != std::vector<std::string>{"cache"}) __builtin_trap();
    ::close(fd);
    return 0;
}
