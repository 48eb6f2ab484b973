// The portable movie's runtime cache: unpacking a payload from a movie file into a private folder,
// the check before every use, and what it refuses. Real files in a temporary cache folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zstd.h>

#include "core/bytes.h"
#include "core/sha256.h"
#include "stub/portable/runtimecache.h"

using namespace hv::rt;

namespace {

// Builds portable movies byte by byte, unpacks their runtime into a cache folder under /tmp and
// then tampers with the result. Compress, MovieOfPayload and MakeMovie turn an archive into a
// movie file; Cache writes that file, opens it and the cache folder, and its prepare runs the same
// steps as a player's start: read the footer, derive the runtime's name, check or unpack. Calling
// prepare a second time shows whether the first result was used or replaced. Tests that need a
// full disk or another user's folder do so as root, and leave those parts out otherwise. Later
// tests check the choice of cache folder through environment variables.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/hvrt-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs an array it may change, not a
        // literal.
        path = ::mkdtemp(name);
    }
    // Write permission is restored first, since rm cannot empty a folder its owner may not write
    // to. The path goes into the shell unquoted, which works because mkdtemp adds letters and
    // digits.
    ~TempDir() { std::system(("chmod -R u+w " + path + " 2>/dev/null; rm -rf " + path).c_str()); }
};

// Gives an empty string for a file that cannot be opened, so comparing with expected content also
// catches a missing file.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Folders come before what lies in them. Tests refer to the library as Runtime[3], so a new entry
// belongs after it. Its 300011 bytes compress to very little, which makes the unpacked size far
// larger than the movie.
const std::vector<ArchiveEntry> Runtime = {
    {Folder, 0755, "bin", ""},
    {File, 0755, "bin/player", "#!/bin/sh\necho player\n"},
    {Folder, 0755, "lib", ""},
    {File, 0644, "lib/libone.so.1.2", std::string(300000, 'x') + "the library"},
    {Link, 0777, "lib/libone.so.1", "libone.so.1.2"},
    {Folder, 0755, "plugins", ""},
    {Folder, 0755, "plugins/platforms", ""},
    {File, 0644, "plugins/platforms/libp.so", "plugin"},
};

// A movie file as the portable stub makes it: launcher bytes, payload, footer, then a container
// and the trailer that says where the container starts. `damage` changes the payload after its
// hash was taken.
std::string Compress(const std::string& archive) {
    // The bound covers the worst case, so the compression cannot run out of room; the second
    // resize cuts the string to the size returned. ZSTD_compress also records the unpacked size in
    // the frame, which the unpacking wants to see before it writes.
    std::string payload(ZSTD_compressBound(archive.size()), '\0');
    payload.resize(ZSTD_compress(payload.data(), payload.size(), archive.data(), archive.size(), 3));
    return payload;
}

std::string MovieOfPayload(std::string payload, const std::function<void(std::string&)>& damage = {}) {
    // Taken before `damage` runs, so a changed payload no longer matches it. The size in the
    // footer is taken afterwards and does match: a payload swapped for a longer one is refused for
    // its hash, not for its length.
    const hv::Sha256Digest hash = hv::Sha256({reinterpret_cast<const uint8_t*>(payload.data()), payload.size()});
    if (damage) damage(payload);
    // Two literals, because "E" is a hex digit and would otherwise be read as part of the escape.
    const std::string launcher = "\x7f" "ELF launcher bytes";
    // The fields follow each other without gaps: magic at 0, launcher size at 8, payload size at
    // 16, hash from 24 to 55. The launcher size is also the offset of the payload.
    uint8_t footer[FooterSize];
    std::memcpy(footer, FooterMagic, 8);
    hv::StoreLE64(footer + 8, launcher.size());
    hv::StoreLE64(footer + 16, payload.size());
    std::memcpy(footer + 24, hash.data(), 32);
    std::string movie = launcher + payload + std::string(reinterpret_cast<char*>(footer), FooterSize);
    uint8_t trailer[4];
    // The size so far is the container's offset. The footer ends exactly there, so a reader finds
    // it by going from the last four bytes to this position and back by FooterSize.
    hv::StoreLE32(trailer, uint32_t(movie.size()));
    return movie + "HLVNT container bytes" + std::string(reinterpret_cast<char*>(trailer), 4);
}

std::string MakeMovie(const std::string& archive, const std::function<void(std::string&)>& damage = {}) {
    return MovieOfPayload(Compress(archive), damage);
}

// One movie file and one cache folder, with the descriptors the runtime functions work on. `dir`
// is declared first because the two paths below are made from it, and for the same reason it is
// removed last, after the destructor has closed the descriptors.
struct Cache {
    TempDir dir;
    std::string movie = dir.path + "/movie.exe";
    std::string root = dir.path + "/cache";
    int rootFd = -1;
    int movieFd = -1;
    Footer footer;
    std::string name;
    std::string notice; // what the last prepare said about what was there before

    explicit Cache(const std::string& bytes) {
        Write(movie, bytes);
        ::mkdir(root.c_str(), 0700);
        // The functions under test get the folder as a descriptor, not as a path. If something is
        // mounted over the folder later, this descriptor still means the folder beneath and has to
        // be opened again.
        rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        movieFd = ::open(movie.c_str(), O_RDONLY);
    }
    ~Cache() {
        ::close(rootFd);
        ::close(movieFd);
    }
    // Reads the footer anew on each call, as a new start would. If that fails, `name` stays empty
    // and nothing in the cache has been touched.
    bool prepare(bool& unpacked, std::string& error) {
        if (!ReadFooter(movieFd, footer, error)) return false;
        name = RuntimeName(footer);
        return PrepareRuntime(movieFd, footer, rootFd, name, unpacked, notice, error);
    }
    // The unpacked files lie one level below the runtime's folder; the manifest is beside this
    // tree, not in it.
    std::string tree() const { return root + "/" + name + "/rt"; }
    // Lists hidden names too, so a forgotten ".unpack-" folder shows up. The C locale sorts by
    // byte value, which puts names with a dot first whatever the machine's language. An empty
    // cache gives an empty string.
    std::string entries() const {
        std::string out;
        const std::string listing = "cd " + root + " && LC_ALL=C ls -A";
        FILE* p = ::popen(listing.c_str(), "r");
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
        return out;
    }
};

TEST(RuntimeCache, UnpacksOnceIntoAPrivateFolderNamedByItsHash) {
    Cache cache(MakeMovie(MakeArchive(Runtime)));
    bool unpacked = false;
    std::string error;
    ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
    EXPECT_TRUE(unpacked);
    // A 32-byte hash written in hex has 64 digits.
    EXPECT_EQ(cache.name.size(), 64u);
    EXPECT_EQ(cache.entries(), cache.name + "\n"); // no unpacking folder left behind
    struct stat st {};
    ASSERT_EQ(::stat((cache.root + "/" + cache.name).c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Read(cache.tree() + "/lib/libone.so.1"), Runtime[3].data); // through the link
    // readlink adds no terminator; the zeroed array with one byte held back supplies it.
    char target[64] = {};
    EXPECT_GT(::readlink((cache.tree() + "/lib/libone.so.1").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "libone.so.1.2");
    ASSERT_EQ(::stat((cache.tree() + "/bin/player").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
    EXPECT_FALSE(unpacked); // the second start uses what the first unpacked
}

TEST(RuntimeCache, AnyChangeToTheUnpackedRuntimeIsRefusedAndUnpackedAnew) {
    struct Case {
        const char* what;
        std::string command; // run in the runtime's tree
    };
    // Each command runs on a freshly unpacked runtime. The first keeps name, size and mode and
    // alters one byte in place; the last alters no content at all and is still refused, so a check
    // that compared sizes and modes would not pass here, nor would one that looked at content
    // alone.
    const Case cases[] = {
        {"bytes changed, size kept", "printf 'X' | dd of=lib/libone.so.1.2 bs=1 seek=5 conv=notrunc 2>/dev/null"},
        {"bytes appended", "echo more >> plugins/platforms/libp.so"},
        {"mode changed", "chmod 0777 bin/player"},
        {"a file put into a folder", "echo evil > plugins/platforms/libevil.so"},
        {"a file replaced by another", "cp bin/player p2 && mv p2 bin/player"},
        {"a file replaced by a link", "rm lib/libone.so.1.2 && ln -s /etc/passwd lib/libone.so.1.2"},
        {"a link pointed elsewhere", "ln -sfn /tmp/x lib/libone.so.1"},
        {"a file removed", "rm plugins/platforms/libp.so"},
        {"only touched", "touch bin/player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache(MakeMovie(MakeArchive(Runtime)));
        bool unpacked = false;
        std::string error;
        ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
        // A change time moves by the clock's tick: make sure the change lands on a later one.
        ::usleep(20000);
        ASSERT_EQ(std::system(("cd " + cache.tree() + " && " + c.command).c_str()), 0);

        std::string why;
        // Asked directly first, to see the reason; the prepare below meets the same state and acts
        // on it.
        EXPECT_FALSE(CheckRuntime(cache.rootFd, cache.name, why));
        EXPECT_NE(why.find("changed since it was unpacked"), std::string::npos) << why;
        ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
        EXPECT_TRUE(unpacked);
        EXPECT_EQ(Read(cache.tree() + "/lib/libone.so.1.2"), Runtime[3].data);
        EXPECT_EQ(Read(cache.tree() + "/plugins/platforms/libp.so"), "plugin");
        // A folder mended in place could keep the planted file, so its absence shows that the
        // whole tree was replaced.
        EXPECT_FALSE(std::ifstream(cache.tree() + "/plugins/platforms/libevil.so").good());
        EXPECT_EQ(cache.entries(), cache.name + "\n"); // the changed copy is gone
        EXPECT_TRUE(CheckRuntime(cache.rootFd, cache.name, why)) << why;
    }
}

TEST(RuntimeCache, AFolderThatIsNotTheUsersOwnOrHasNoManifestIsNotRun) {
    Cache cache(MakeMovie(MakeArchive(Runtime)));
    bool unpacked = false;
    std::string error, why;
    ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
    const std::string folder = cache.root + "/" + cache.name;
    // Others could read but not write with this mode, and that is already enough for a refusal.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_FALSE(CheckRuntime(cache.rootFd, cache.name, why));
    EXPECT_EQ(why, "its folder is not the user's own: others may use it (mode 0755)");
    // Put back so that the missing manifest is the one thing wrong in the next check.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(::unlink((folder + "/manifest").c_str()), 0);
    EXPECT_FALSE(CheckRuntime(cache.rootFd, cache.name, why));
    EXPECT_EQ(why, "no manifest");
    // A runtime put there under the name by someone else, without its manifest, is replaced.
    ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
    EXPECT_TRUE(unpacked);
}

TEST(RuntimeCache, AnythingElseAtTheRuntimesNameIsMovedAsideWithoutFollowingALink) {
    struct Case {
        const char* what;
        std::string command; // run in the cache folder; NAME is the runtime's name
        const char* why;
        bool asRoot;
    };
    // The texts are the beginnings of the reasons, some of them cut short. In the first case the
    // link leads to a complete, unchanged runtime, which must be refused all the same because the
    // link itself stands in the folder's place.
    const Case cases[] = {
        {"a link to a copy elsewhere", "mv NAME ../elsewhere && ln -s ../elsewhere NAME",
         "a link to ../elsewhere is in its place, not the user's own folder", false},
        {"a link to nowhere", "rm -rf NAME && ln -s /nonexistent/x NAME", "a link to /nonexistent/x is in its place",
         false},
        {"a file", "rm -rf NAME && echo x > NAME", "a file is in its place, not the user's own folder", false},
        {"a named pipe", "rm -rf NAME && mkfifo NAME", "something that is not a folder is in its place", false},
        {"a folder others may read", "chmod 0750 NAME",
         "its folder is not the user's own: others may use it (mode 0750)", false},
        // Only the super-user can give a folder away; its own uid is the user here.
        {"a folder of another user", "chown 4242 NAME", "its folder belongs to another user (uid 4242)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Passes over this one case, where GTEST_SKIP would end the test and drop the cases after
        // it.
        if (c.asRoot && ::geteuid() != 0) continue;
        Cache cache(MakeMovie(MakeArchive(Runtime)));
        bool unpacked = false;
        std::string error, why;
        ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
        std::string command = c.command;
        // Fills in every NAME of the command. It ends because the replacement holds no "NAME"
        // itself; with one it would go round for ever.
        for (size_t at; (at = command.find("NAME")) != std::string::npos;) command.replace(at, 4, cache.name);
        ASSERT_EQ(std::system(("cd " + cache.root + " && " + command).c_str()), 0);

        EXPECT_FALSE(CheckRuntime(cache.rootFd, cache.name, why));
        // A search backwards from position 0 can match there alone, so this asks whether `why`
        // begins with the text.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
        EXPECT_TRUE(unpacked);
        EXPECT_NE(cache.notice.find(c.why), std::string::npos) << cache.notice;
        EXPECT_NE(cache.notice.find("and the player unpacked anew"), std::string::npos) << cache.notice;
        EXPECT_EQ(cache.entries(), cache.name + "\n"); // moved aside and removed
        EXPECT_TRUE(CheckRuntime(cache.rootFd, cache.name, why)) << why;
        // What a link pointed to is left as it was.
        if (command.find("elsewhere") != std::string::npos) {
            // Removing what was moved aside must take away the link and not descend into its
            // target. The first case had moved the real runtime there, so its files show whether
            // that happened.
            EXPECT_EQ(Read(cache.dir.path + "/elsewhere/rt/plugins/platforms/libp.so"), "plugin");
        }
        // A further start finds the new runtime in order: nothing is unpacked, and the notice of
        // the call before must not linger.
        ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
        EXPECT_FALSE(unpacked);
        EXPECT_EQ(cache.notice, "");
    }
}

TEST(RuntimeCache, ADamagedOrHostileRuntimeLeavesNothingBehind) {
    auto archive = [](std::vector<ArchiveEntry> e) { return MakeArchive(e); };
    struct Case {
        const char* what;
        std::string movie;
        const char* message;
    };
    // The first two change the payload after hashing. In the others the hash is taken from the bad
    // archive itself and fits, so the refusal has to come from reading the entries. In "a path
    // through a link" the link stays within its folder and is acceptable; the entry "l/x" written
    // through it is what must fail. "no end" cuts the archive before it is compressed, so the
    // compressed frame is whole and the archive in it is not.
    const Case cases[] = {
        {"a payload byte changed", MakeMovie(MakeArchive(Runtime), [](std::string& p) { p[p.size() / 2] ^= 1; }),
         "The movie is damaged: its player cannot be unpacked"},
        {"another runtime than the hash names",
         MakeMovie(MakeArchive(Runtime), [](std::string& p) { p = Compress(MakeArchive({{File, 0755, "x", "y"}})); }),
         "its bytes do not match its hash"},
        {"a path leaving the tree", MakeMovie(archive({{File, 0644, "../escaped", "x"}})), "a malformed entry"},
        {"an absolute path", MakeMovie(archive({{File, 0644, "/tmp/escaped", "x"}})), "a malformed entry"},
        {"a link out of its folder", MakeMovie(archive({{Link, 0777, "l", "../../x"}})), "a link that leaves"},
        {"a link to an absolute path", MakeMovie(archive({{Link, 0777, "l", "/etc"}})), "a link that leaves"},
        {"a path through a link", MakeMovie(archive({{Folder, 0755, "d", ""}, {Link, 0777, "l", "d"},
                                                     {File, 0644, "l/x", "x"}})),
         "an entry outside its folders"},
        {"one entry twice", MakeMovie(archive({{File, 0644, "x", "1"}, {File, 0644, "x", "2"}})), "Cannot make"},
        {"no end", MakeMovie(MakeArchive(Runtime).substr(0, 100)), "it ends too soon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache(c.movie);
        bool unpacked = false;
        std::string error;
        EXPECT_FALSE(cache.prepare(unpacked, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(cache.entries(), ""); // neither the runtime nor an unpacking folder
        EXPECT_FALSE(std::ifstream(cache.dir.path + "/escaped").good());
    }
}

TEST(RuntimeCache, AFullDiskIsSaidInWordsAndLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a small file system of its own (mount)";
    Cache cache(MakeMovie(MakeArchive(Runtime)));
    // 128 KB cannot hold the library of some 300 KB. The movie lies outside the mounted folder and
    // is not affected.
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=128k tmpfs " + cache.root).c_str()), 0);
    ::close(cache.rootFd);
    // The descriptor from the constructor still leads to the folder under the mount, which has
    // plenty of room; without opening again the disk would never be full.
    cache.rootFd = ::open(cache.root.c_str(), O_RDONLY | O_DIRECTORY);
    bool unpacked = false;
    std::string error;
    EXPECT_FALSE(cache.prepare(unpacked, error));
    EXPECT_EQ(error.rfind(NoSpaceMessage, 0), 0u) << error;
    EXPECT_EQ(cache.entries(), "");
    ::close(cache.rootFd);
    // Closed before the unmount, which would find the file system busy otherwise. The -1 keeps the
    // destructor from closing the same number a second time.
    cache.rootFd = -1;
    EXPECT_EQ(std::system(("umount " + cache.root).c_str()), 0);
}

TEST(RuntimeCache, TheArchivesSizeIsCheckedBeforeAnythingIsWritten) {
    const std::string archive = MakeArchive(Runtime);
    std::string noSize(ZSTD_compressBound(archive.size()), '\0');
    {
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        // Without this flag the frame is valid but does not state its unpacked size.
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
        noSize.resize(ZSTD_compress2(cctx, noSize.data(), noSize.size(), archive.data(), archive.size()));
        ZSTD_freeCCtx(cctx);
    }
    // A frame header (no single segment, 8-byte content size) claiming a terabyte, then a raw block.
    std::string terabyte("\x28\xb5\x2f\xfd\xc0\x50", 6);
    uint8_t size[8];
    // 2^40 bytes divided by 2^20 are 1048576, the number of MB the message names.
    hv::StoreLE64(size, uint64_t(1) << 40);
    // Lengths are given because the bytes contain zeros, at which a plain C string would end.
    terabyte.append(reinterpret_cast<char*>(size), 8).append("\x09\0\0x", 4);
    // 4 MB of zeros make a tiny payload, so it is the stated unpacked size that must be held
    // against the free space. With the archive's own bytes on top it passes 4 MB and is reported
    // as 5.
    const std::string large = MakeArchive({{File, 0644, "zeros", std::string(4 << 20, '\0')}});
    struct Case {
        const char* what;
        std::string movie;
        const char* message;
        const char* mount; // tmpfs options of the cache's own small file system, as root only
    };
    // The payloads carry a matching hash, so none of these is turned away as damaged. The last two
    // need a small file system and run as root; the first three run for any user.
    const Case cases[] = {
        {"the size not given", MovieOfPayload(noSize), "its size is not given", nullptr},
        {"an absurd size", MovieOfPayload(terabyte), "it claims 1048576 MB, more than a player can be", nullptr},
        // The first frame's size is what was checked; a second one would write past it.
        {"a second frame", MovieOfPayload(Compress(archive.substr(0, 1000)) + Compress(archive.substr(1000))),
         "it is larger than it says", nullptr},
        {"more than the free space", MakeMovie(large), "(it needs 5 MB, 1 MB are free)", "size=1m"},
        // Room for the bytes but not for the files: found while writing, said in the same words.
        {"no files left", MakeMovie(archive), NoSpaceMessage, "size=4m,nr_inodes=4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mount && ::geteuid() != 0) continue;
        Cache cache(c.movie);
        if (c.mount) {
            ASSERT_EQ(std::system(("mount -t tmpfs -o " + std::string(c.mount) + " tmpfs " + cache.root).c_str()), 0);
            ::close(cache.rootFd);
            // Opened again so that the descriptor means the mounted file system and not the folder
            // beneath it.
            cache.rootFd = ::open(cache.root.c_str(), O_RDONLY | O_DIRECTORY);
        }
        bool unpacked = false;
        std::string error;
        EXPECT_FALSE(cache.prepare(unpacked, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(cache.entries(), "");
        if (c.mount) {
            ::close(cache.rootFd);
            // The same order as in the test above: close, forget the number, unmount.
            cache.rootFd = -1;
            EXPECT_EQ(std::system(("umount " + cache.root).c_str()), 0);
        }
    }
}

TEST(RuntimeCache, LeftoversOfACutOffUnpackingGoOnceStale) {
    Cache cache(MakeMovie(MakeArchive(Runtime)));
    // Prefix and age are varied separately. The two old folders with a known prefix go;
    // ".unpack-new" has the prefix but is young, and "keep-old" is old but has another name, so
    // both stay.
    for (const char* name : {".unpack-old", ".old-old", ".unpack-new", "keep-old"}) {
        const std::string path = cache.root + "/" + name;
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        Write(path + "/lib", "partly written");
        if (std::string(name).find("old") != std::string::npos) {
            // Set after the file was written into the folder, because creating a file in it would
            // bring the folder's time back to now. 7200 seconds are two hours.
            const timespec twoHoursAgo[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), twoHoursAgo, 0), 0);
        }
    }
    bool unpacked = false;
    std::string error;
    ASSERT_TRUE(cache.prepare(unpacked, error)) << error;
    // A younger one may be another start's unpacking under way; other names are not ours to take.
    EXPECT_EQ(cache.entries(), ".unpack-new\n" + cache.name + "\nkeep-old\n");
}

TEST(RuntimeCache, TheFooterMustLieWhereTheTrailerSaysTheContainerStarts) {
    const std::string good = MakeMovie(MakeArchive(Runtime));
    struct Case {
        const char* what;
        std::string movie;
    };
    // The first movie has a container but no footer, and its trailer leaves 16 bytes before the
    // container, too few for one. Cutting the last byte shifts the trailer, so the last four bytes
    // now start one byte early and give another number. The third points to 65535, past the end of
    // this small file. "abc" is shorter than a trailer.
    const Case cases[] = {
        {"a small stub's movie", std::string("\x7f" "ELF small player") + "HLVNT" + std::string("\x10\0\0\0", 4)},
        {"cut before the trailer", good.substr(0, good.size() - 1)},
        {"trailer beyond the file", good.substr(0, good.size() - 4) + std::string("\xff\xff\0\0", 4)},
        {"too short", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No cache folder is needed, as reading the footer comes before anything is looked up or
        // written.
        TempDir dir;
        Write(dir.path + "/m", c.movie);
        const int fd = ::open((dir.path + "/m").c_str(), O_RDONLY);
        Footer footer;
        std::string error;
        EXPECT_FALSE(ReadFooter(fd, footer, error));
        EXPECT_NE(error.find("The movie is incomplete"), std::string::npos) << error;
        ::close(fd);
    }
}

TEST(RuntimeCache, TheCacheFolderIsRefusedWhereAnotherUserMayChangeIt) {
    TempDir dir;
    const std::string shared = dir.path + "/shared";
    ::mkdir(shared.c_str(), 0777);
    ::chmod(shared.c_str(), 0777); // writable by all and not sticky
    ::setenv("XDG_CACHE_HOME", (shared + "/cache").c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR"); // no other place to fall back on
    std::string root, notice, error;
    int fd = -1;
    // The folder named in the variable does not exist yet; what counts is who may change the
    // folder it would be made in.
    EXPECT_FALSE(OpenCacheRoot(root, fd, notice, error));
    EXPECT_NE(error.find("may be changed by another user"), std::string::npos) << error;

    // Mode 0755 lets others read but not write, which is enough for a folder on the way. The cache
    // folder at its end must come out as 0700.
    const std::string own = dir.path + "/own";
    ::mkdir(own.c_str(), 0755);
    ::setenv("XDG_CACHE_HOME", (own + "/cache").c_str(), 1);
    // Makes both missing levels, "cache" and the runtime folder below it.
    ASSERT_TRUE(OpenCacheRoot(root, fd, notice, error)) << error;
    EXPECT_EQ(root, own + "/cache/halvanto-runtime");
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::close(fd);

    if (::geteuid() == 0) {
        // A folder of another user on the way: only root can make one here.
        ASSERT_EQ(::chown(own.c_str(), 12345, 12345), 0);
        // The cache made a moment ago is still there with its strict mode, but the owner of a
        // folder above it could exchange it, so it is refused now.
        EXPECT_FALSE(OpenCacheRoot(root, fd, notice, error));
        EXPECT_NE(error.find(own), std::string::npos) << error;
    }
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(RuntimeCache, AGroupWritableCacheCountsWhenTheGroupIsTheUsersOwnElseTheSessionFolderIsTaken) {
    const gid_t mine = ::getegid();
    // Depends on the accounts of the machine the test runs on, so the first case takes its
    // expectation from here instead of assuming a private group.
    const bool minePrivate = GroupIsPrivate(mine, ::geteuid());
    struct Case {
        const char* what;
        mode_t mode;    // of the folder XDG_CACHE_HOME lies in
        gid_t group;    // its group; another than the user's needs the super-user
        mode_t session; // mode of XDG_RUNTIME_DIR, 0 for none
        const char* in; // where the cache is made: "home", "session" or nullptr for a refusal
    };
    // The parent folder's mode and group decide first; the session folder is turned to when that
    // one is refused, and has to pass a check of its own, as the last case shows. Group 4242
    // stands for one the user shares with others.
    const Case cases[] = {
        {"the user's private group may write", 0775, mine, 0, minePrivate ? "home" : nullptr},
        {"a shared group may write, no session folder", 0775, 4242, 0, nullptr},
        {"a shared group may write", 0775, 4242, 0700, "session"},
        {"all may write", 0777, mine, 0700, "session"},
        {"all may write, the session folder too", 0777, mine, 0777, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.group != mine && ::geteuid() != 0) continue;
        TempDir dir;
        const std::string home = dir.path + "/home", session = dir.path + "/run";
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(::chown(home.c_str(), ::geteuid(), c.group), 0);
        // chmod sets the mode exactly, while the mode given to mkdir is reduced by the umask.
        ASSERT_EQ(::chmod(home.c_str(), c.mode), 0);
        ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        if (c.session) {
            ASSERT_EQ(::mkdir(session.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(session.c_str(), c.session), 0);
            ::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
        }
        std::string root, notice, error;
        int fd = -1;
        const bool opened = OpenCacheRoot(root, fd, notice, error);
        // Closed before the checks, because a failing ASSERT leaves the test at once. A refusal
        // leaves the -1.
        if (fd >= 0) ::close(fd);
        if (!c.in) {
            EXPECT_FALSE(opened) << root;
            // The message names the home folder even when the session folder was refused as well.
            EXPECT_NE(error.find(home + " may be changed by another user"), std::string::npos) << error;
        } else if (std::string(c.in) == "home") {
            ASSERT_TRUE(opened) << error;
            EXPECT_EQ(root, home + "/.cache/halvanto-runtime");
            EXPECT_EQ(notice, "");
        } else {
            ASSERT_TRUE(opened) << error;
            EXPECT_EQ(root, session + "/halvanto-runtime");
            // Said in words: which folder was refused, why, and where the player goes instead.
            EXPECT_NE(notice.find(home + " may be changed by another user"), std::string::npos) << notice;
            EXPECT_NE(notice.find("unpacked into " + session + "/halvanto-runtime instead"), std::string::npos)
                << notice;
        }
    }
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(RuntimeCache, APrivateGroupHasNoMemberButTheUser) {
    // The fourth field is the user's main group. Cat has group 1000, the same as Ann, without
    // being listed in any group file; most cases cut the text off before her line to have Ann
    // alone in it.
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n"
                               "ann:x:1000:1000:Ann:/home/ann:/bin/bash\n"
                               "bob:x:1001:1001:Bob:/home/bob:/bin/bash\n"
                               "cat:x:1002:1000:Cat:/home/cat:/bin/bash\n";
    struct Case {
        const char* what;
        std::string group;
        std::string passwd;
        bool isPrivate; // of gid 1000 for ann (uid 1000)
    };
    // Both files count: a group is shared if another user is listed in it or has it as main group,
    // and each line with the same gid is looked at, not just the first. Root as a member does no
    // harm, since root may change everything anyway. A line beginning with "+" brings in accounts
    // from a network source, so the files no longer show all members and the answer must be no.
    const Case cases[] = {
        {"the user's own group", "root:x:0:\nann:x:1000:\n", passwd.substr(0, passwd.find("cat:")), true},
        {"listing the user and root", "ann:x:1000:ann,root\n", passwd.substr(0, passwd.find("cat:")), true},
        {"no line end at the end", "ann:x:1000:", passwd.substr(0, passwd.find("cat:")), true},
        {"listing another user", "ann:x:1000:ann,bob\n", passwd.substr(0, passwd.find("cat:")), false},
        {"another user's own group too", "ann:x:1000:\n", passwd, false},
        {"a second name for the gid with a member", "ann:x:1000:\nstaff:x:1000:bob\n",
         passwd.substr(0, passwd.find("cat:")), false},
        {"not listed", "bob:x:1001:\n", passwd.substr(0, passwd.find("cat:")), false},
        {"accounts from elsewhere", "ann:x:1000:\n+:::\n", passwd.substr(0, passwd.find("cat:")), false},
        {"users from elsewhere", "ann:x:1000:\n", passwd.substr(0, passwd.find("cat:")) + "+@admins::::::\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Write(dir.path + "/group", c.group);
        Write(dir.path + "/passwd", c.passwd);
        EXPECT_EQ(GroupIsPrivate(1000, 1000, (dir.path + "/group").c_str(), (dir.path + "/passwd").c_str()),
                  c.isPrivate);
    }
    // Files that cannot be read prove nothing, and that counts as not private.
    EXPECT_FALSE(GroupIsPrivate(1000, 1000, "/nonexistent/group", "/nonexistent/passwd"));
}

} // namespace
