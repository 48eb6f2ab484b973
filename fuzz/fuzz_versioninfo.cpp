// Any bytes, taken as a program whose version resource is wanted: the reader must stay within
// the input and its read budget, and must end.
#include <cstddef>
#include <cstdint>

#include "core/versioninfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hv::MemorySource source({data, size});
    (void)hv::ReadProductString(source);
    return 0;
}
