// The bridge that lets libmpv read a movie through the mmio layer: a read-only stream protocol
// whose URIs ("hvx://<name>") name what mmioOpen is given. That is how an encrypted movie
// reaches the player without a decrypted copy ever touching the disk.
//
// The callbacks run on libmpv's own threads; they touch only the mmio open they were given.
#pragma once

#include <cstdint>

struct mpv_handle;

namespace hv {

// Registers the protocol on an mpv instance that is not yet playing. `context` goes to every
// open's procedure as adwInfo[1]. The registration lasts as long as the mpv instance. An mpv
// error code (0 on success).
int addMmioStreamProtocol(mpv_handle* mpv, const char* protocol, intptr_t context);

} // namespace hv
