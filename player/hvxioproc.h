// The decrypting media source: an I/O procedure of the mmio layer that presents the movie block
// of an encrypted movie (a container or a self-playing movie) as the plain movie file, byte for
// byte, decrypting as it reads. The media framework opens "halvanto.hvx+" and never sees the
// real file; no plain copy is written anywhere.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "core/container.h"
#include "media/mmio.h"

namespace hv {

struct CtrState;

// The name the media framework opens; any letter case.
inline constexpr const char* HvxOpenName = "halvanto.hvx+";
// The procedure's code: "HVX " (mmioStringToFOURCC of "HVX", no flags).
FOURCC HvxProcCode();

// The movie the source serves, set by the player before it opens the media framework, and
// passed to every open in adwInfo[1].
struct HvxMovie {
    HvxMovie() = default;
    HvxMovie(const HvxMovie&) = delete;
    HvxMovie& operator=(const HvxMovie&) = delete;
    ~HvxMovie() { forgetKey(); }

    std::string fileName;     // the real file (8-bit file-system name)
    bool selfPlaying = false; // a 4-byte trailer follows the movie block
    TFileHeader header;       // MovieNonce, MovieOffset, MovieSize of the unlocked movie
    SecureMovieKey key;

    // The first handle an open recorded since resetFirstHandle(), or -1.
    int firstHandle() const;
    void resetFirstHandle();
    // Closes the recorded first handle if its open has not closed it yet, and forgets it.
    void closeFirstHandle();

    // Overwrites the key and the keystream of every open not closed yet, so that nothing of
    // the movie's key stays in memory; such opens read no plain bytes any more. Called when no
    // movie plays.
    void forgetKey();

    // Bookkeeping of the procedure: an open's handle and keystream.
    void opened(int fd, CtrState* keystream);
    // False when the handle was already closed through closeFirstHandle(). The keystream is
    // the caller's to overwrite and free.
    bool closing(int fd, CtrState* keystream);

private:
    mutable std::mutex lock_;
    int firstHandle_ = -1;
    std::set<int> open_;
    std::set<CtrState*> keystreams_;
};

// Messages: MMIOM_OPEN (param1 the name), MMIOM_READ (buffer, count), MMIOM_SEEK (offset,
// origin 0/1/2), MMIOM_CLOSE; any other message gives -1. adwInfo[0] is the open's file
// handle, lDiskOffset its stream position. Each open has its own keystream, so opens may be
// read from different threads.
int64_t HvxIoProc(MMIOINFO* info, unsigned message, intptr_t param1, intptr_t param2);

} // namespace hv
