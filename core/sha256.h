// SHA-256 (FIPS 180-2), incremental.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hv {

struct TSha256Context {
    uint32_t h[8] = {};      // chaining words H0..H7
    int32_t bufferCount = 0; // bytes waiting in block, 0..63
    int64_t totalLength = 0; // bytes fed so far
    uint8_t block[64] = {};
    uint8_t digest[32] = {};
};

void Sha256Init(TSha256Context& c);
void Sha256Update(TSha256Context& c, const void* data, size_t len);
void Sha256Final(TSha256Context& c);

using Sha256Digest = std::array<uint8_t, 32>;
Sha256Digest Sha256(std::span<const uint8_t> data);

} // namespace hv
