// CRC-32 of ISO-HDLC / IEEE 802.3 (reflected, polynomial EDB88320, initial and final complement).
#pragma once

#include <cstdint>
#include <span>

namespace hv {

uint32_t Crc32(std::span<const uint8_t> data);

} // namespace hv
