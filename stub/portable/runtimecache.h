// The portable self-playing movie's runtime: the player with its own loader and every library it
// loads, carried compressed behind the launcher and unpacked once into the user's cache.
//
// The portable stub is: the launcher (a static program) | the runtime payload (a zstd stream of
// the archive below) | the footer. The movie is that stub followed by the container and the
// 4-byte trailer, which gives where the container starts, that is the stub's size; the footer is
// the stub's last FooterSize bytes.
//
// Footer: "HvRtime1" | payload offset from the stub's start (u64 LE) | payload size (u64 LE) |
//         SHA-256 of the payload's bytes.
// Archive: entries, each a type byte (1 folder, 2 file, 3 link; 0 ends the archive), mode
//         (u16 LE), path length (u16 LE), the path (relative, '/' between names), data length
//         (u64 LE) and the data (a file's bytes, a link's target: a name in the same folder).
//
// In the cache the runtime lives in a folder named by the payload's hash, made owner-only:
//   CACHE/NAME/rt/...     the archive's entries
//   CACHE/NAME/manifest   what every entry was when it was unpacked (type, mode, size, owner,
//                         device, inode, change time)
// Before every use each entry is compared with the manifest. Any change to a file or folder (its
// bytes, mode, owner, a file put in or taken out, a file put in its place) moves its change time or
// its inode, and only the super-user can set a change time back; a runtime that differs is never
// run and is unpacked anew.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hv::rt {

inline constexpr char FooterMagic[8] = {'H', 'v', 'R', 't', 'i', 'm', 'e', '1'};
inline constexpr int FooterSize = 8 + 8 + 8 + 32;
inline constexpr char NoSpaceMessage[] = "There is not enough space in the cache folder to unpack the movie's player";

enum EntryType : uint8_t { End = 0, Folder = 1, File = 2, Link = 3 };

struct Footer {
    uint64_t payloadOffset = 0; // from the stub's start, which is the file's start
    uint64_t payloadSize = 0;
    uint8_t hash[32] = {};
};

// The footer of the stub that ends where the container starts (the trailer's number), checked
// against the file's size. False with a message in `error` when the file is no portable movie.
bool ReadFooter(int fd, Footer& footer, std::string& error);

// The folder that holds the runtime caches: $XDG_CACHE_HOME (when absolute) or $HOME/.cache,
// then "halvanto-runtime". Made where missing (owner-only). Every folder on its way, resolved,
// must belong to the user or the super-user and be writable by no one else (a folder writable by
// all, like /tmp, counts only with its sticky bit and then only for what lies directly in it,
// which must be the user's; a folder writable by its group counts when that group is the user's
// private one), or nobody could promise what runs from it. Where it is not,
// $XDG_RUNTIME_DIR/halvanto-runtime is taken when that passes, and `notice` says why.
bool OpenCacheRoot(std::string& root, int& rootFd, std::string& notice, std::string& error);

// Whether only the user `uid` (and the super-user) belongs to the group `gid`: the group is
// listed in `groupFile` with no other member, and no other account of `passwdFile` has it as its
// own. Read from the files themselves (the launcher is static: no name services); a system whose
// accounts live elsewhere gets false.
bool GroupIsPrivate(gid_t gid, uid_t uid, const char* groupFile = "/etc/group", const char* passwdFile = "/etc/passwd");

// The runtime's folder name: the payload hash in hex.
std::string RuntimeName(const Footer& footer);

// Compares CACHE/NAME with its manifest. True when everything is as unpacked; else `why` says
// the first difference, NotUnpacked when nothing is there, or what is there instead of the
// user's private folder (a link, a file, another user's folder).
inline constexpr char NotUnpacked[] = "not unpacked";
bool CheckRuntime(int rootFd, const std::string& name, std::string& why);

// The largest archive a runtime may unpack to; about 60 MB today.
inline constexpr uint64_t MaxArchiveSize = uint64_t(1) << 30;

// Unpacks the payload of `movieFd` into a new private folder and moves it to CACHE/NAME when
// its hash matched and the manifest is written; removes what it made on any failure. Another
// start that unpacked the same runtime first wins, and its copy is checked instead. Before
// anything is written, the archive's size the payload declares must be known, at most
// `maxArchiveSize` and within the cache's free space; the payload may not unpack to more.
bool UnpackRuntime(int movieFd, const Footer& footer, int rootFd, const std::string& name, std::string& error,
                   uint64_t maxArchiveSize = MaxArchiveSize);

// Takes whatever is at CACHE/NAME out of the way (renamed, then removed), never following a
// link. What cannot be removed stays under the name `aside` gets; empty when it is gone.
bool RemoveRuntime(int rootFd, const std::string& name, std::string& aside, std::string& error);

// Everything together: a checked runtime in CACHE/NAME, unpacked when missing, changed or when
// anything else is in its place. `unpacked` says whether this call unpacked it; `notice` says in
// words what was wrong with what was there before (following "the runtime's folder NAME").
bool PrepareRuntime(int movieFd, const Footer& footer, int rootFd, const std::string& name, bool& unpacked,
                    std::string& notice, std::string& error, uint64_t maxArchiveSize = MaxArchiveSize);

// Writes the archive of the entries below `folder` (for the build and the tests).
struct ArchiveEntry {
    EntryType type = File;
    uint16_t mode = 0644;
    std::string path;
    std::string data;
};
std::string MakeArchive(const std::vector<ArchiveEntry>& entries);

} // namespace hv::rt
