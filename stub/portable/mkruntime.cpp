// Builds the portable stub: the launcher, then the runtime (every file below a staging folder,
// archived and compressed), then the footer that finds and checks it.
//
// Usage: mkruntime LAUNCHER STAGING OUT [LEVEL]
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include "core/bytes.h"
#include "core/sha256.h"
#include "stub/portable/runtimecache.h"

namespace {

// An empty file sets the fail bit of `s`, not of `in`, and so comes back as an empty string; `in`
// has failed when the file could not be opened.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read " + path);
    return s.str();
}

void Walk(const std::string& base, const std::string& relative, std::vector<hv::rt::ArchiveEntry>& out) {
    const std::string folder = relative.empty() ? base : base + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throw std::runtime_error("cannot list " + folder);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    // readdir gives names in no fixed order; sorted, the same staging folder gives the same
    // sequence of entries.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        const std::string full = base + "/" + path;
        struct stat st {};
        // lstat looks at a link itself, so it is archived as a link and not as a copy of its
        // target.
        if (::lstat(full.c_str(), &st) != 0) throw std::runtime_error("cannot read " + full);
        hv::rt::ArchiveEntry entry;
        entry.path = path;
        // Write permission for group and others is dropped: 0664 becomes 0644.
        entry.mode = uint16_t(st.st_mode & 0755);
        if (S_ISDIR(st.st_mode)) {
            entry.type = hv::rt::Folder;
            // The folder goes in before its contents, because Extract opens an entry's parent
            // folder and never makes one on the way.
            out.push_back(entry);
            Walk(base, path, out);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
            if (n <= 0) throw std::runtime_error("cannot read the link " + full);
            entry.type = hv::rt::Link;
            // readlink adds no terminator, so the length comes from `n`. A target containing a
            // slash is archived here, but Extract refuses it.
            entry.data.assign(target, size_t(n));
            out.push_back(entry);
        } else if (S_ISREG(st.st_mode)) {
            entry.type = hv::rt::File;
            entry.data = ReadWhole(full);
            out.push_back(entry);
        } else {
            throw std::runtime_error(full + " is neither a file, a folder nor a link");
        }
    }
}

std::string Compress(const std::string& archive, int level) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    // A window over many libraries finds what they share; the launcher accepts up to 2^28.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 27);
    // sysconf gives -1 when it does not know the number; at least one worker is asked for.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, int(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))));
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(archive.size()), '\0');
    // Compressing everything in one call lets zstd write the archive's size into the frame header,
    // where CheckArchiveSize looks for it. The buffer has the worst-case size, so the call cannot
    // run out of room.
    const size_t n = ZSTD_compress2(cctx, out.data(), out.size(), archive.data(), archive.size());
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(n)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: mkruntime LAUNCHER STAGING OUT [LEVEL]\n";
        return 2;
    }
    try {
        const std::string launcher = ReadWhole(argv[1]);
        std::vector<hv::rt::ArchiveEntry> entries;
        Walk(argv[2], "", entries);
        const std::string archive = hv::rt::MakeArchive(entries);
        const std::string payload = Compress(archive, argc > 4 ? std::atoi(argv[4]) : 19);
        const hv::Sha256Digest hash =
            hv::Sha256({reinterpret_cast<const uint8_t*>(payload.data()), payload.size()});
        uint8_t footer[hv::rt::FooterSize];
        std::memcpy(footer, hv::rt::FooterMagic, sizeof hv::rt::FooterMagic);
        // The launcher's length is also the payload's offset, since the payload follows it
        // directly. With a launcher of 1000 bytes and a payload of 5000, the footer starts at
        // 6000, and ReadFooter checks that 6000 - 1000 is 5000. The offsets 8, 16 and 24 are the
        // ones it reads.
        hv::StoreLE64(footer + 8, launcher.size());
        hv::StoreLE64(footer + 16, payload.size());
        std::memcpy(footer + 24, hash.data(), hash.size());
        // Written under another name and renamed when complete, so OUT is never a half-written
        // stub. After an error the ".part" file may stay behind.
        const std::string temp = std::string(argv[3]) + ".part";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << launcher << payload;
            out.write(reinterpret_cast<const char*>(footer), sizeof footer);
            if (!out.flush()) throw std::runtime_error("cannot write " + temp);
        }
        ::chmod(temp.c_str(), 0755);
        if (::rename(temp.c_str(), argv[3]) != 0) throw std::runtime_error("cannot write " + std::string(argv[3]));
        std::cout << entries.size() << " entries, " << archive.size() << " bytes, compressed " << payload.size()
                  << "; stub " << launcher.size() + payload.size() + sizeof footer << " bytes\n";
    } catch (const std::exception& e) {
        std::cerr << "mkruntime: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
