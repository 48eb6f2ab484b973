// Thumbnail JPEGs from hostile bytes: side files and decrypted thumbnail blocks reach the
// decoder without any check of their own.
#include <cstdint>

#include "core/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto picture = hv::DecodeThumbnail({data, size});
    if (picture && (!picture->valid() || picture->width > hv::MaxDecodedSide || picture->height > hv::MaxDecodedSide))
        __builtin_trap();
    return 0;
}
