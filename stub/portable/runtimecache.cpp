/*
 * Keeps an unpacked copy of the player's runtime in the user's cache and decides whether that copy
 * may be used. The payload's hash, read from the movie's footer, names the folder; PrepareRuntime
 * takes a copy that passes its check, or else clears the name and unpacks anew. Unpacking streams
 * the payload into a temporarily named folder, records a manifest of file metadata and renames the
 * folder into place. The check compares that manifest with the tree as it stands, so nothing may
 * change the tree after it was surveyed. MakeArchive writes the format Extract reads, and the two
 * must change together.
 */
#include "stub/portable/runtimecache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zstd.h>

#include "core/bytes.h"
#include "core/sha256.h"

namespace hv::rt {

namespace {

// The movie file's last four bytes hold, little-endian, the position where the stub and its footer
// end.
constexpr int TrailerSize = 4;
constexpr char ManifestName[] = "manifest";
constexpr char TreeName[] = "rt";
// The manifest's first line. Changing it makes every manifest already in a cache differ, so those
// runtimes are unpacked again.
constexpr char ManifestMagic[] = "halvanto runtime manifest 1";

// The default argument reads errno at the call, so nothing that may change errno can come between
// the failure and this call; otherwise the number is saved and passed in, as RemoveRuntime does.
std::string SystemError(const std::string& what, int error = errno) {
    // The one failure the user can mend: said in words of its own.
    if (error == ENOSPC || error == EDQUOT) return std::string(NoSpaceMessage) + " (" + std::strerror(error) + ")";
    return what + ": " + std::strerror(error);
}

// Owns one descriptor and closes it at the end of the scope; -1 owns nothing. It cannot be copied,
// because two owners would close the same number twice, the second time perhaps after it was given
// to another file.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// pread leaves the descriptor's own position alone. Reaching the end of the file before `size`
// bytes is a failure too, but one for which pread sets no errno; callers that report an error
// therefore fall back to EIO.
bool ReadAt(int fd, uint64_t offset, void* to, size_t size) {
    auto* p = static_cast<uint8_t*>(to);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += uint64_t(n);
        size -= size_t(n);
    }
    return true;
}

// One write may take only part of the data, on a nearly full disk for example; the rest is tried
// again until all is written or an error shows.
bool WriteAll(int fd, const void* from, size_t size) {
    const auto* p = static_cast<const uint8_t*>(from);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// A path of the archive: names joined by '/', none empty, "." or "..".
bool SafeRelativePath(const std::string& path) {
    // The bound also keeps Describe's line buffer large enough for every path that is unpacked.
    if (path.empty() || path.size() > PATH_MAX / 2) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A leading, trailing or double slash shows up as an empty name, so "/etc", "lib/" and
        // "a//b" are all refused. A zero byte is refused because c_str() would end the name there,
        // and the name opened would not be the name checked.
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// The folder that holds `path`'s last name, reached from `base` name by name without following
// any link; `leaf` gets the last name.
int OpenParent(int base, const std::string& path, std::string& leaf) {
    // A duplicate, so that each round can close the folder it leaves without closing the caller's.
    // For "lib/qt/a.so" it opens lib, then qt inside lib, and returns qt with "a.so" as the leaf;
    // for a plain "a.so" it returns the duplicate of `base`. The caller owns the result.
    int fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            leaf = path.substr(start);
            return fd;
        }
        const std::string name = path.substr(start, slash - start);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
        start = slash + 1;
    }
}

// The names in the folder `fd` ("." and ".." left out), sorted. False when it cannot be read.
bool ListFolder(int fd, std::vector<std::string>& names) {
    names.clear();
    // closedir closes the descriptor it was opened on, so a duplicate is given to it. The
    // duplicate shares its read position with `fd`: a folder is to be listed once per opening,
    // since a second listing would start where the first one ended.
    const int dupFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = dupFd >= 0 ? ::fdopendir(dupFd) : nullptr;
    if (!dir) {
        // fdopendir takes the descriptor over only when it succeeds.
        if (dupFd >= 0) ::close(dupFd);
        return false;
    }
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // The manifest is compared as text, so two listings of an unchanged folder must give the same
    // order.
    std::sort(names.begin(), names.end());
    return true;
}

std::string Hex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        // The high half comes first: 0xA3 gives "a3", and a hash of 32 bytes gives 64 digits.
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Removes everything below the folder `fd`, never following a link.
bool EmptyFolder(int fd) {
    std::vector<std::string> names;
    // The names are collected before anything is removed, so the folder does not change while it
    // is being read.
    if (!ListFolder(fd, names)) return false;
    // A failure is remembered but does not stop the loop; as much as possible is removed.
    bool ok = true;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() < 0 || !EmptyFolder(sub.get())) ok = false;
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
        } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
            ok = false;
        }
    }
    return ok;
}

bool RemoveFolder(int rootFd, const std::string& name) {
    Fd fd(::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A folder that is already gone counts as removed.
    if (fd.get() < 0) return errno == ENOENT;
    const bool emptied = EmptyFolder(fd.get());
    return ::unlinkat(rootFd, name.c_str(), AT_REMOVEDIR) == 0 && emptied;
}

std::string RandomSuffix() {
    uint8_t bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        // `<<` binds tighter than `^`: the process number fills the upper 32 bits and the seconds
        // the lower ones. Uniqueness does not rest on this value alone, since mkdirat in
        // UnpackRuntime refuses a name that exists.
        const uint64_t t = uint64_t(::getpid()) << 32 ^ uint64_t(::time(nullptr));
        std::memcpy(bytes, &t, sizeof bytes);
    }
    return Hex(bytes, sizeof bytes);
}

// One line of the manifest: what an entry of the runtime is.
std::string Describe(const std::string& path, const struct stat& st) {
    char line[PATH_MAX + 256];
    // The inode's change time is what reveals a changed file without reading its contents: the
    // kernel renews it on a write or a change of mode, and the calls that set file times cannot
    // set it back. Device and inode number make a copied tree differ as well. The nanoseconds are
    // padded, so 12 s and 5 ns read 12.000000005. The path stands last because CheckRuntime cuts
    // it off after the last space.
    std::snprintf(line, sizeof line, "%o %u %lld %llu %llu %lld.%09ld %s\n", unsigned(st.st_mode), unsigned(st.st_uid),
                  static_cast<long long>(st.st_size), static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_ctim.tv_sec),
                  st.st_ctim.tv_nsec, path.c_str());
    return line;
}

// The manifest's lines for everything below `fd` (folder `prefix`), in a fixed order.
bool Survey(int fd, const std::string& prefix, std::string& out, int depth = 0) {
    std::vector<std::string> names;
    // The same limit holds when the manifest is made and when it is checked, so a tree nested too
    // deeply already fails while it is unpacked.
    if (depth > 32 || !ListFolder(fd, names)) return false;
    for (const std::string& name : names) {
        struct stat st {};
        // An entry that cannot be examined fails the whole survey; a list with gaps must not
        // become a manifest or be compared with one.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        const std::string path = prefix + "/" + name;
        out += Describe(path, st);
        if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() < 0 || !Survey(sub.get(), path, out, depth + 1)) return false;
        }
    }
    return true;
}

// The manifest of the tree in folder `fd`: the tree's own folder, then everything below it.
bool SurveyTree(int fd, std::string& out) {
    struct stat st {};
    if (::fstatat(fd, TreeName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The lines cover "rt" and what lies below it, not the folder around it. Writing the manifest
    // beside "rt" and renaming the outer folder change only that outer folder's times, so the
    // recorded lines stay true.
    out = std::string(ManifestMagic) + "\n" + Describe(TreeName, st);
    Fd tree(::openat(fd, TreeName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return tree.get() >= 0 && Survey(tree.get(), TreeName, out);
}

bool IsPrivateFolder(const struct stat& st) {
    // The mask 077 covers all rights of group and others: 0700 passes, 0750 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The archive's bytes, decompressed from the movie's payload as they are asked for, never more than
// `limit` of them; the payload's hash is taken on the way.
class PayloadReader {
public:
    // Bytes go from the file through readInput into `in_`, through refill into `out_`, and through
    // read to the caller. The unused part of each buffer lies between its Pos and its End, and a
    // buffer is filled again only when that part is empty. `left_` counts compressed bytes,
    // `limit_` decompressed ones.
    PayloadReader(int fd, const Footer& footer, uint64_t limit)
        : fd_(fd), offset_(footer.payloadOffset), left_(footer.payloadSize), limit_(limit) {
        Sha256Init(hash_);
        stream_ = ZSTD_createDStream();
        // The runtime is compressed with a long window; a payload asking for more than this is
        // damaged, not merely large.
        ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, 28);
    }
    PayloadReader(const PayloadReader&) = delete;
    PayloadReader& operator=(const PayloadReader&) = delete;
    ~PayloadReader() { ZSTD_freeDStream(stream_); }

    // Exactly `size` bytes, or false with `error` set.
    bool read(void* to, size_t size, std::string& error) {
        auto* p = static_cast<uint8_t*>(to);
        while (size > 0) {
            // refill succeeds only with at least one byte in `out_`, so every round makes
            // progress. A request for 300000 bytes against full buffers is served as 131072,
            // 131072 and 37856.
            if (outPos_ == outEnd_ && !refill(error)) return false;
            const size_t take = std::min(size, outEnd_ - outPos_);
            std::memcpy(p, out_ + outPos_, take);
            outPos_ += take;
            p += take;
            size -= take;
        }
        return true;
    }

    // After the archive's end: no byte may be left, in the stream or in the payload, and the
    // payload must be the one the footer names.
    bool finish(const Footer& footer, std::string& error) {
        uint8_t extra = 0;
        std::string ignored;
        // A byte left in `out_` is one too many. While the frame is open, zstd may still have to
        // take in its closing bytes, such as the checksum; asking for one more byte makes it do
        // so, and that request has to fail, hence the ignored message. Without it the loop below
        // would take the closing bytes for bytes after the end.
        if (outPos_ != outEnd_ || (frameOpen_ && read(&extra, 1, ignored))) {
            error = "The movie is damaged: its player cannot be unpacked (bytes after its end)";
            return false;
        }
        while (left_ > 0 || inPos_ < inEnd_) {
            // With `left_` above zero this brings at least one byte, which then counts as surplus;
            // only a payload used up completely gets as far as the hash.
            if (inPos_ == inEnd_ && !readInput(error)) return false;
            if (inPos_ < inEnd_) {
                error = "The movie is damaged: its player cannot be unpacked (bytes after its end)";
                return false;
            }
        }
        Sha256Final(hash_);
        // The hash can be compared only here, when the files are already written. That is why
        // Extract checks each entry by itself and why the tree keeps a temporary name until this
        // has passed.
        if (std::memcmp(hash_.digest, footer.hash, sizeof footer.hash) != 0) {
            error = "The movie is damaged: its player cannot be unpacked (its bytes do not match its hash)";
            return false;
        }
        return true;
    }

private:
    bool readInput(std::string& error) {
        const size_t take = size_t(std::min<uint64_t>(left_, sizeof in_));
        if (take == 0) return true;
        if (!ReadAt(fd_, offset_, in_, take)) {
            error = SystemError("Cannot read the movie", errno ? errno : EIO);
            return false;
        }
        // Hashed as it comes from the file, still compressed, which is what mkruntime hashed.
        // `offset_` only moves forward, so each byte counts once.
        Sha256Update(hash_, in_, take);
        offset_ += take;
        left_ -= take;
        inPos_ = 0;
        inEnd_ = take;
        return true;
    }

    bool refill(std::string& error) {
        for (;;) {
            if (inPos_ == inEnd_) {
                if (left_ == 0) {
                    error = "The movie is damaged: its player cannot be unpacked (it ends too soon)";
                    return false;
                }
                if (!readInput(error)) return false;
            }
            ZSTD_inBuffer in{in_, inEnd_, inPos_};
            ZSTD_outBuffer out{out_, sizeof out_, 0};
            const size_t r = ZSTD_decompressStream(stream_, &out, &in);
            // zstd may leave part of the input untaken when `out_` is full; the next call goes on
            // from this position.
            inPos_ = in.pos;
            if (ZSTD_isError(r)) {
                error = std::string("The movie is damaged: its player cannot be unpacked (") + ZSTD_getErrorName(r) + ")";
                return false;
            }
            // Zero means that a frame is decoded and handed out completely; another value only
            // hints at how much input is wanted next.
            frameOpen_ = r != 0;
            outPos_ = 0;
            outEnd_ = out.pos;
            // More frames than the one whose size was checked against the free space.
            if ((produced_ += out.pos) > limit_) {
                error = "The movie is damaged: its player cannot be unpacked (it is larger than it says)";
                return false;
            }
            // A call can take in bytes and give none out, for instance when it has seen only a
            // frame header; then the loop feeds it more.
            if (outEnd_ > 0) return true;
        }
    }

    int fd_;
    uint64_t offset_;
    uint64_t left_;
    uint64_t limit_;
    // Counted over all frames, so that several small ones cannot together exceed `limit_`.
    uint64_t produced_ = 0;
    TSha256Context hash_;
    ZSTD_DStream* stream_;
    bool frameOpen_ = true;
    // The two buffers take 128 KB each, so an object is over 256 KB and lies on the stack in
    // UnpackRuntime.
    uint8_t in_[1 << 17];
    size_t inPos_ = 0, inEnd_ = 0;
    uint8_t out_[1 << 17];
    size_t outPos_ = 0, outEnd_ = 0;
};

// Writes the archive's entries below the folder `dir`.
bool Extract(PayloadReader& payload, int dir, std::string& error) {
    std::vector<uint8_t> buffer(1 << 17);
    for (;;) {
        uint8_t fixed[5];
        // The type is read alone because the end mark is a single byte with nothing behind it.
        // Other entries go on with two bytes of mode, two of path length, the path, eight of data
        // size and then the data.
        if (!payload.read(fixed, 1, error)) return false;
        if (fixed[0] == End) return true;
        if (!payload.read(fixed + 1, 4, error)) return false;
        const auto type = EntryType(fixed[0]);
        // Drops the set-user-id, set-group-id and sticky bits: 04755 becomes 0755.
        const uint16_t mode = LoadLE16(fixed + 1) & 0777;
        std::string path(LoadLE16(fixed + 3), '\0');
        uint8_t length[8];
        if (!payload.read(path.data(), path.size(), error) || !payload.read(length, 8, error)) return false;
        uint64_t size = LoadLE64(length);
        // These checks come before anything is made on the disk. The bound on a link's size also
        // comes before the string for its target is allocated; a file's size needs none, as its
        // data passes through the fixed buffer.
        if ((type != Folder && type != File && type != Link) || !SafeRelativePath(path) ||
            (type == Folder && size != 0) || (type == Link && size > NAME_MAX)) {
            error = "The movie is damaged: its player cannot be unpacked (a malformed entry)";
            return false;
        }
        std::string leaf;
        // The parent must already exist, so the archive has to name a folder before anything
        // inside it, as Walk does.
        Fd parent(OpenParent(dir, path, leaf));
        if (parent.get() < 0) {
            error = "The movie is damaged: its player cannot be unpacked (an entry outside its folders)";
            return false;
        }
        if (type == Folder) {
            // The mode is set separately because the umask cuts down what mkdirat is given. The
            // owner keeps full rights whatever the archive says (0555 becomes 0755), since the
            // entries that follow are made inside. A folder named twice fails here.
            if (::mkdirat(parent.get(), leaf.c_str(), 0700) != 0 ||
                ::fchmodat(parent.get(), leaf.c_str(), mode | 0700, 0) != 0) {
                error = SystemError("Cannot make the folder " + path);
                return false;
            }
        } else if (type == Link) {
            std::string target(size, '\0');
            if (!payload.read(target.data(), target.size(), error)) return false;
            // A link names a file beside it, so the tree never points outside itself.
            if (!SafeRelativePath(target) || target.find('/') != std::string::npos) {
                error = "The movie is damaged: its player cannot be unpacked (a link that leaves its folder)";
                return false;
            }
            if (::symlinkat(target.c_str(), parent.get(), leaf.c_str()) != 0) {
                error = SystemError("Cannot make the link " + path);
                return false;
            }
        } else {
            // O_EXCL makes a second entry of the same name an error instead of overwriting the
            // first. Until the data is complete only the user may open the file.
            Fd file(::openat(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (file.get() < 0) {
                error = SystemError("Cannot make the file " + path);
                return false;
            }
            while (size > 0) {
                const size_t take = size_t(std::min<uint64_t>(size, buffer.size()));
                if (!payload.read(buffer.data(), take, error)) return false;
                if (!WriteAll(file.get(), buffer.data(), take)) {
                    error = SystemError("Cannot write " + path);
                    return false;
                }
                size -= take;
            }
            // fchmod is not subject to the umask, so each user gets the same modes; 0775 becomes
            // 0755.
            if (::fchmod(file.get(), mode & 0755) != 0) {
                error = SystemError("Cannot set the mode of " + path);
                return false;
            }
            // On the disk before the folder takes its name: a crash leaves an unpacking folder,
            // never a runtime with empty files. File by file, so that only the runtime's own
            // bytes are waited for, not everything else the file system has to write.
            if (::fdatasync(file.get()) != 0) {
                error = SystemError("Cannot write " + path);
                return false;
            }
        }
    }
}


} // namespace

bool ReadFooter(int fd, Footer& footer, std::string& error) {
    struct stat st {};
    uint8_t trailer[TrailerSize];
    if (::fstat(fd, &st) != 0 || st.st_size < TrailerSize + FooterSize ||
        !ReadAt(fd, uint64_t(st.st_size) - TrailerSize, trailer, TrailerSize)) {
        error = "The movie is incomplete (no container after the player)";
        return false;
    }
    // Read back to front: the trailer gives the stub's end, the footer lies just before it, and
    // the footer gives the payload. The container fills the space between the stub's end and the
    // trailer.
    const uint64_t stubEnd = LoadLE32(trailer);
    uint8_t bytes[FooterSize];
    // The lower bound is tested first: with a smaller `stubEnd` the unsigned subtraction in the
    // next condition would wrap to a huge offset.
    if (stubEnd < FooterSize || stubEnd > uint64_t(st.st_size) - TrailerSize ||
        !ReadAt(fd, stubEnd - FooterSize, bytes, FooterSize) ||
        std::memcmp(bytes, FooterMagic, sizeof FooterMagic) != 0) {
        error = "The movie is incomplete or damaged (no player found in it)";
        return false;
    }
    footer.payloadOffset = LoadLE64(bytes + 8);
    footer.payloadSize = LoadLE64(bytes + 16);
    std::memcpy(footer.hash, bytes + 24, sizeof footer.hash);
    const uint64_t footerStart = stubEnd - FooterSize;
    // The payload must reach exactly to the footer. With the footer at 6000 and an offset of 1000,
    // only a size of 5000 passes. The offset is compared first so that the subtraction cannot
    // wrap.
    if (footer.payloadOffset > footerStart || footer.payloadSize != footerStart - footer.payloadOffset) {
        error = "The movie is incomplete or damaged (its player is cut)";
        return false;
    }
    return true;
}

std::string RuntimeName(const Footer& footer) {
    // Movies that carry the same payload share one folder, and another payload gets another name.
    // Hex digits also never start with the dot of ".unpack-" and ".old-", so RemoveLeftovers
    // cannot match a runtime.
    return Hex(footer.hash, sizeof footer.hash);
}

namespace {

// The lines of a colon-separated account file split into fields; false when it cannot be read.
bool ReadAccounts(const char* path, std::vector<std::vector<std::string>>& lines) {
    Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // The whole file is read into memory, so its size is bounded, at 64 MB.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64 << 20) return false;
    std::string text(size_t(st.st_size), '\0');
    if (!ReadAt(fd.get(), 0, text.data(), text.size())) return false;
    lines.clear();
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> fields;
        for (size_t at = start;;) {
            // A colon beyond the line's end is cut back to that end, which closes the last field.
            // "ann:x:1000:1000" gives four fields, and "ann:" gives "ann" and an empty one.
            const size_t colon = std::min(text.find(':', at), end);
            fields.push_back(text.substr(at, colon - at));
            if (colon == end) break;
            at = colon + 1;
        }
        if (!(fields.size() == 1 && fields[0].empty())) lines.push_back(std::move(fields));
        start = end + 1;
    }
    return true;
}

} // namespace

bool GroupIsPrivate(gid_t gid, uid_t uid, const char* groupFile, const char* passwdFile) {
    std::vector<std::vector<std::string>> groups, users;
    // Every doubt is answered with false, here and below, because true lets SafeChain accept a
    // folder its group may write to.
    if (!ReadAccounts(groupFile, groups) || !ReadAccounts(passwdFile, users)) return false;
    const std::string gidText = std::to_string(gid), uidText = std::to_string(uid);
    std::string me;
    for (const auto& u : users) {
        // "+" and "-" lines bring in accounts from elsewhere that cannot be looked at here.
        if (u.empty() || u[0].empty() || u[0][0] == '+' || u[0][0] == '-' || u.size() < 4) return false;
        if (u[3] == gidText && u[2] != uidText && u[2] != "0") return false; // another user's own group
        // Field 2 of a user line is the user number, field 3 the number of the main group. The
        // name is kept because group lines list their members by name.
        if (u[2] == uidText && me.empty()) me = u[0];
    }
    bool found = false;
    for (const auto& g : groups) {
        if (g.empty() || g[0].empty() || g[0][0] == '+' || g[0][0] == '-' || g.size() < 4) return false;
        if (g[2] != gidText) continue;
        found = true;
        for (size_t start = 0; start < g[3].size();) {
            const size_t comma = std::min(g[3].find(',', start), g[3].size());
            const std::string member = g[3].substr(start, comma - start);
            // For the user ann, a member list of "ann,root" passes and "ann,bob" does not. If the
            // user's own number was not found, `me` is empty and any member but root fails.
            if (!member.empty() && member != me && member != "root") return false;
            start = comma + 1;
        }
    }
    // A group that the file does not list cannot be judged and does not count as private.
    return found;
}

namespace {

// Every folder from the top down to `path` (resolved) belongs to the user or the super-user and
// only its owner may change it; a sticky folder writable by others is allowed only as the parent
// of the user's own folder. Group write counts as the owner's own where the group is the user's
// private one (umask 002 systems give every new folder that).
bool SafeChain(const std::string& path, std::string& error) {
    const uid_t me = ::geteuid();
    std::string sofar;
    bool stickyAbove = false;
    // The search starts behind the leading slash. "/home/ann/.cache" is looked at as "/home", then
    // "/home/ann", then whole.
    size_t start = 1;
    for (;;) {
        const size_t slash = path.find('/', start);
        sofar = slash == std::string::npos ? path : path.substr(0, slash);
        if (sofar.empty()) sofar = "/";
        struct stat st {};
        // The path comes resolved from realpath, so a link found here was put in since; lstat
        // shows it as no folder and it is refused.
        if (::lstat(sofar.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = SystemError("Cannot use the cache folder " + sofar);
            return false;
        }
        // The account files are read only when the group may write and others may not.
        const bool othersWrite = (st.st_mode & 002) != 0 || ((st.st_mode & 020) != 0 && !GroupIsPrivate(st.st_gid, me));
        // A /tmp owned by the super-user with mode 1777 passes, but the folder directly below it
        // must then be the user's own: the sticky bit keeps other users from renaming or deleting
        // it there. Without the sticky bit, or with another owner, a folder others can write to is
        // refused.
        if ((st.st_uid != me && st.st_uid != 0) || (othersWrite && !((st.st_mode & S_ISVTX) && st.st_uid == 0)) ||
            (stickyAbove && st.st_uid != me)) {
            error = "The cache folder " + path + " is not safe to run from: " + sofar +
                    " may be changed by another user";
            return false;
        }
        stickyAbove = othersWrite;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool MakeFolders(const std::string& path, std::string& error) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        // Existing parts are passed over without asking what they are; OpenFolder resolves and
        // checks the result afterwards.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = SystemError("Cannot make the cache folder " + part);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

} // namespace

namespace {

// CACHE made where missing, resolved, checked and opened.
bool OpenFolder(const std::string& wanted, std::string& root, int& rootFd, std::string& error) {
    if (!MakeFolders(wanted, error)) return false;
    char resolved[PATH_MAX];
    // Links in the wanted path are followed here; the checks and the open below use the resolved
    // name, so that what was judged is what is opened.
    if (!::realpath(wanted.c_str(), resolved)) {
        error = SystemError("Cannot use the cache folder " + wanted);
        return false;
    }
    root = resolved;
    if (!SafeChain(root, error)) return false;
    // The caller owns this descriptor and may use it only when the result is true, because the
    // failure paths below close it. The later steps reach the cache through it instead of through
    // the path.
    rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (rootFd < 0 || ::fstat(rootFd, &st) != 0) {
        error = SystemError("Cannot use the cache folder " + root);
        if (rootFd >= 0) ::close(rootFd);
        return false;
    }
    // Made by an earlier start with a wider mode, or by hand: only the user reads below it.
    if ((st.st_mode & 077) != 0 && ::fchmod(rootFd, 0700) != 0) {
        error = SystemError("Cannot make the cache folder " + root + " private");
        ::close(rootFd);
        return false;
    }
    return true;
}

} // namespace

bool OpenCacheRoot(std::string& root, int& rootFd, std::string& notice, std::string& error) {
    notice.clear();
    std::string base;
    // A relative value is ignored and HOME is used in its place.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        // No user database lookup: the launcher is static, and the system's name services are
        // libraries of its own C library's version.
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            error = "No cache folder: neither XDG_CACHE_HOME nor HOME names one";
            return false;
        }
        base = std::string(home) + "/.cache";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (OpenFolder(base + "/halvanto-runtime", root, rootFd, error)) return true;
    // The session's own folder, which the desktop's base-directory rules make private to the
    // user, is the place left; it is checked all the same.
    const char* session = std::getenv("XDG_RUNTIME_DIR");
    // The second attempt has an error text of its own, so that when both fail the caller reports
    // why the usual folder could not be used.
    std::string sessionError, sessionRoot;
    if (!session || session[0] != '/' ||
        !OpenFolder(std::string(session) + "/halvanto-runtime", sessionRoot, rootFd, sessionError))
        return false;
    // Built from `error` before that is cleared. A true result with a notice means that the second
    // choice is in use.
    notice = error + "; the movie's player is unpacked into " + sessionRoot + " instead";
    root = sessionRoot;
    error.clear();
    return true;
}

namespace {

enum class Place { Missing, Usable, Unusable };

// Whether CACHE/NAME is a folder the runtime may be used from: the user's own, private, and no
// link. `why` says in words what is there instead.
Place LookAtPlace(int rootFd, const std::string& name, std::string& why) {
    struct stat st {};
    if (::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            // PrepareRuntime compares `why` with this text to tell a first start from an unusable
            // copy, so it is more than wording.
            why = NotUnpacked;
            return Place::Missing;
        }
        why = SystemError("it cannot be examined");
        return Place::Unusable;
    }
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX] = {};
        const ssize_t n = ::readlinkat(rootFd, name.c_str(), target, sizeof target - 1);
        why = "a link" + (n > 0 ? " to " + std::string(target, size_t(n)) : std::string()) +
              " is in its place, not the user's own folder";
    } else if (S_ISREG(st.st_mode)) {
        why = "a file is in its place, not the user's own folder";
    } else if (!S_ISDIR(st.st_mode)) {
        why = "something that is not a folder is in its place";
    } else if (st.st_uid != ::geteuid()) {
        why = "its folder belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & 077) != 0) {
        // Four octal digits at most, as in "0755", and the terminator fit.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        why = std::string("its folder is not the user's own: others may use it (mode ") + mode + ")";
    } else {
        why.clear();
        return Place::Usable;
    }
    return Place::Unusable;
}

} // namespace

bool CheckRuntime(int rootFd, const std::string& name, std::string& why) {
    if (LookAtPlace(rootFd, name, why) != Place::Usable) return false;
    Fd dir(::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // What LookAtPlace saw may have been exchanged since, so the opened folder is judged again;
    // from here on everything goes through `dir`, which stays the same folder whatever happens to
    // its name.
    if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || !IsPrivateFolder(st)) {
        // Something else was put in its place between the look and the open.
        if (LookAtPlace(rootFd, name, why) == Place::Usable) why = "its folder was replaced while it was checked";
        return false;
    }
    Fd manifest(::openat(dir.get(), ManifestName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Only a regular file of the user's own counts as a manifest, and its size is bounded because
    // it is read whole.
    if (manifest.get() < 0 || ::fstat(manifest.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size > 16 << 20) {
        why = "no manifest";
        return false;
    }
    std::string recorded(size_t(st.st_size), '\0');
    if (!ReadAt(manifest.get(), 0, recorded.data(), recorded.size())) {
        why = "the manifest cannot be read";
        return false;
    }
    std::string now;
    // The survey looks at metadata only; no file is read or hashed, so the check needs no pass
    // over the runtime's data.
    if (!SurveyTree(dir.get(), now)) {
        why = "its files cannot be listed";
        return false;
    }
    if (now == recorded) return true;
    // The first line that differs names what changed.
    size_t at = 0;
    while (at < now.size() && at < recorded.size() && now[at] == recorded[at]) ++at;
    // Searching from `at` - 1 also finds the newline just before a line whose first character
    // differs. With "ab\ncd x\n" now and "ab\nce x\n" recorded, `at` is 4, the newline is at 2,
    // the line is "cd x" and the name "x". An added or deleted entry changes the line of its
    // folder, which stands earlier, so the folder is named.
    const size_t lineStart = now.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1;
    const std::string line = now.substr(from, now.find('\n', from) - from);
    const size_t nameAt = line.rfind(' ');
    why = "changed since it was unpacked: " + (nameAt == std::string::npos ? line : line.substr(nameAt + 1));
    return false;
}

bool RemoveRuntime(int rootFd, const std::string& name, std::string& aside, std::string& error) {
    // The rename frees the name in one step, however long the removal takes and even if it fails.
    // True means the name is free; `aside` then holds the new name if something is left under it,
    // and is empty otherwise.
    aside = ".old-" + RandomSuffix();
    // A rename moves a link itself, never what it points to.
    if (::renameat(rootFd, name.c_str(), rootFd, aside.c_str()) != 0) {
        const int cause = errno;
        aside.clear();
        // Nothing is there any more, perhaps because another start has just moved it.
        if (cause == ENOENT) return true;
        error = SystemError("Cannot move the unusable copy of the movie's player " + name + " aside", cause);
        return false;
    }
    struct stat st {};
    const bool removed =
        ::fstatat(rootFd, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISDIR(st.st_mode) ? RemoveFolder(rootFd, aside) : ::unlinkat(rootFd, aside.c_str(), 0) == 0);
    // What cannot be removed (another user's folder) stays out of the way under the other name.
    if (removed) aside.clear();
    return true;
}

namespace {

// What an unpacking cut off (the machine went down, the process was killed) or a removal that
// failed left behind: gone once it is older than any unpacking takes.
void RemoveLeftovers(int rootFd) {
    // One hour, measured on the outer folder's modification time. That moves when "rt" or the
    // manifest is made in it, not while files are written below "rt", so the limit has to be
    // longer than a whole unpacking.
    constexpr time_t Stale = 3600;
    std::vector<std::string> names, stale;
    if (!ListFolder(rootFd, names)) return;
    const time_t now = ::time(nullptr);
    for (const std::string& entry : names) {
        struct stat st {};
        if ((entry.rfind(".unpack-", 0) == 0 || entry.rfind(".old-", 0) == 0) &&
            ::fstatat(rootFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            now - st.st_mtim.tv_sec > Stale)
            stale.push_back(entry);
    }
    // The results are not looked at: leftovers that cannot be removed do not keep the movie from
    // starting.
    for (const std::string& entry : stale) RemoveFolder(rootFd, entry);
}

} // namespace

namespace {

// Rounds up, so that a size above zero never shows as 0 MB: 1048576 bytes give 1 MB and 1048577
// give 2 MB.
std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// The archive's size as the payload's frame header gives it, checked against the bound and the
// cache's free space before anything is written.
bool CheckArchiveSize(int movieFd, const Footer& footer, int rootFd, uint64_t maxArchiveSize, uint64_t& size,
                      std::string& error) {
    uint8_t header[18] = {}; // a zstd frame header's largest size
    // A payload shorter than the header buffer is read only up to its own end.
    const size_t have = size_t(std::min<uint64_t>(footer.payloadSize, sizeof header));
    if (!ReadAt(movieFd, footer.payloadOffset, header, have)) {
        error = SystemError("Cannot read the movie", errno ? errno : EIO);
        return false;
    }
    const unsigned long long declared = ZSTD_getFrameContentSize(header, have);
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN) {
        error = "The movie is damaged: its player cannot be unpacked (its size is not given)";
        return false;
    }
    if (declared > maxArchiveSize) {
        error = "The movie is damaged: its player cannot be unpacked (it claims " + Megabytes(declared) +
                ", more than a player can be)";
        return false;
    }
    struct statvfs fs {};
    // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096
    // bytes are 4096000 bytes. If the file system gives no numbers, unpacking goes ahead, and a
    // full disk is reported by the write that fails.
    if (::fstatvfs(rootFd, &fs) == 0 && declared > uint64_t(fs.f_bavail) * fs.f_frsize) {
        error = std::string(NoSpaceMessage) + " (it needs " + Megabytes(declared) + ", " +
                Megabytes(uint64_t(fs.f_bavail) * fs.f_frsize) + " are free)";
        return false;
    }
    // This size becomes the PayloadReader's limit, so the payload cannot unpack to more than was
    // compared with the free space.
    size = declared;
    return true;
}

} // namespace

bool UnpackRuntime(int movieFd, const Footer& footer, int rootFd, const std::string& name, std::string& error,
                   uint64_t maxArchiveSize) {
    uint64_t archiveSize = 0;
    if (!CheckArchiveSize(movieFd, footer, rootFd, maxArchiveSize, archiveSize, error)) return false;
    RemoveLeftovers(rootFd);
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = ".unpack-" + RandomSuffix();
        if (::mkdirat(rootFd, temp.c_str(), 0700) == 0) break;
        // Only a name already taken is worth another try, and after ten attempts that ends as
        // well.
        if (errno != EEXIST || attempt > 8) {
            error = SystemError("Cannot unpack the movie's player into the cache");
            return false;
        }
    }
    bool ok = false;
    {
        Fd dir(::openat(rootFd, temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::string manifest;
        if (dir.get() < 0) {
            error = SystemError("Cannot unpack the movie's player into the cache");
        } else if (::mkdirat(dir.get(), TreeName, 0755) != 0) {
            error = SystemError("Cannot unpack the movie's player into the cache");
        } else {
            Fd tree(::openat(dir.get(), TreeName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            PayloadReader payload(movieFd, footer, archiveSize);
            if (tree.get() < 0) {
                error = SystemError("Cannot unpack the movie's player into the cache");
            } else if (Extract(payload, tree.get(), error) && payload.finish(footer, error)) {
                // Surveyed only after the hash has matched and every file has its final mode. A
                // change below "rt" after this point would make the next CheckRuntime fail.
                if (!SurveyTree(dir.get(), manifest)) {
                    error = "Cannot list the unpacked player";
                } else {
                    // Lies beside "rt" and not in it, so the manifest does not have to describe
                    // itself.
                    Fd file(::openat(dir.get(), ManifestName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     0400));
                    if (file.get() < 0 || !WriteAll(file.get(), manifest.data(), manifest.size()) ||
                        ::fsync(file.get()) != 0)
                        error = SystemError("Cannot write the unpacked player's manifest");
                    else
                        ok = true;
                }
            }
        }
    }
    // RENAME_NOREPLACE fails when the name exists, where a plain rename would replace an empty
    // folder. The complete tree appears under its final name in one step, so another start finds
    // either nothing or a finished runtime.
    if (ok && ::renameat2(rootFd, temp.c_str(), rootFd, name.c_str(), RENAME_NOREPLACE) != 0) {
        // Another start unpacked the same runtime meanwhile: its copy is used when it checks.
        const bool taken = errno == EEXIST;
        std::string why;
        if (!taken)
            error = SystemError("Cannot unpack the movie's player into the cache");
        else if (!(ok = CheckRuntime(rootFd, name, why)))
            error = "Cannot use the movie's player in the cache: something else took its place (" + name +
                    ") while it was "
                    "unpacked, and " +
                    why;
        // When the rename failed for a reason other than a taken name, `ok` is still true from the
        // unpacking; `taken` corrects that.
        ok = taken && ok;
        // This start's own copy is dropped in either case; at best the other one is used.
        RemoveFolder(rootFd, temp);
        return ok;
    }
    // After a success the folder already has its final name, and syncing the cache folder puts
    // that rename on the disk.
    if (!ok) RemoveFolder(rootFd, temp);
    ::fsync(rootFd);
    return ok;
}

bool PrepareRuntime(int movieFd, const Footer& footer, int rootFd, const std::string& name, bool& unpacked,
                    std::string& notice, std::string& error, uint64_t maxArchiveSize) {
    unpacked = false;
    notice.clear();
    std::string why, aside;
    // The usual case after the first start: the copy checks, and the payload is not read at all.
    if (CheckRuntime(rootFd, name, why)) return true;
    if (why != NotUnpacked) {
        // The name must be free before unpacking, since the rename in UnpackRuntime replaces
        // nothing.
        if (!RemoveRuntime(rootFd, name, aside, error)) return false;
        notice = "was not used: " + why + "; it was " + (aside.empty() ? "removed" : "moved aside to " + aside) +
                 " and the player unpacked anew";
    }
    if (!UnpackRuntime(movieFd, footer, rootFd, name, error, maxArchiveSize)) return false;
    // Also set when another start finished first and its copy was taken.
    unpacked = true;
    return true;
}

std::string MakeArchive(const std::vector<ArchiveEntry>& entries) {
    std::string out;
    for (const ArchiveEntry& e : entries) {
        // Holds the two fixed parts of an entry: five bytes that go before the path and eight, the
        // data's size, that go after it. A file "a" with 3 bytes of data takes 5 + 1 + 8 + 3 = 17
        // bytes.
        uint8_t fixed[5 + 8];
        fixed[0] = e.type;
        StoreLE16(fixed + 1, e.mode);
        // Two bytes hold a length of up to 65535; Extract accepts paths of at most PATH_MAX / 2.
        StoreLE16(fixed + 3, uint16_t(e.path.size()));
        out.append(reinterpret_cast<const char*>(fixed), 5);
        out += e.path;
        StoreLE64(fixed + 5, e.data.size());
        out.append(reinterpret_cast<const char*>(fixed + 5), 8);
        out += e.data;
    }
    // Extract stops at this byte, and finish then insists that nothing follows it. An archive
    // without entries is this one byte.
    out += char(End);
    return out;
}

} // namespace hv::rt
