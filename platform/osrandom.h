// The operating system's random source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

// Fills out with n random bytes; aborts the program if the OS cannot give them.
void OsRandomBytes(uint8_t* out, size_t n);

} // namespace hv
