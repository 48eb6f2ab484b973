/*
 * Computes a CRC-32 byte by byte from a table built at compile time.
 */
#include "crc.h"

#include <array>

namespace hv {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr auto Table = MakeTable();

} // namespace

// The low byte picks the table entry that stands for its eight bit steps; empty data gives 0.
uint32_t Crc32(std::span<const uint8_t> data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) crc = Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace hv
