// The check sum that every request to Crelink.dll carries. Both sides (OndraDll, the client and the
// installer as callers; Crelink.dll as the checker) compute it from this one definition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/records.h"

namespace tw3 {

// W, a fixed permutation of the 256 byte values: an affine map with an odd multiplier is a
// bijection on 0..255, so every byte value appears exactly once.
inline constexpr std::array<uint8_t, 256> kCheckWeights = [] {
    std::array<uint8_t, 256> w{};
    for (unsigned i = 0; i < 256; ++i) w[i] = static_cast<uint8_t>((i * 167u + 91u) & 0xFFu);
    return w;
}();

// Sum of W[b] over the selector's 16 bytes, then the 2nd and 3rd arguments as 4 little-endian
// bytes each, then the data bytes of a write (none for other requests).
inline constexpr uint32_t CrelinkCheckSum(const DeviceSelector& selector, uint32_t arg2, uint32_t arg3,
                                          const uint8_t* data = nullptr, size_t length = 0) noexcept {
    uint32_t sum = 0;
    const uint8_t sel[16] = {static_cast<uint8_t>(selector.mask),
                             static_cast<uint8_t>(selector.mask >> 8),
                             static_cast<uint8_t>(selector.mask >> 16),
                             static_cast<uint8_t>(selector.mask >> 24),
                             static_cast<uint8_t>(selector.vendorId),
                             static_cast<uint8_t>(selector.vendorId >> 8),
                             static_cast<uint8_t>(selector.productId),
                             static_cast<uint8_t>(selector.productId >> 8),
                             static_cast<uint8_t>(selector.usagePage),
                             static_cast<uint8_t>(selector.usagePage >> 8),
                             static_cast<uint8_t>(selector.usage),
                             static_cast<uint8_t>(selector.usage >> 8),
                             selector.trailing[0],
                             selector.trailing[1],
                             selector.trailing[2],
                             selector.trailing[3]};
    for (uint8_t b : sel) sum += kCheckWeights[b];
    for (int i = 0; i < 4; ++i) sum += kCheckWeights[static_cast<uint8_t>(arg2 >> (8 * i))];
    for (int i = 0; i < 4; ++i) sum += kCheckWeights[static_cast<uint8_t>(arg3 >> (8 * i))];
    for (size_t i = 0; data && i < length; ++i) sum += kCheckWeights[data[i]];
    return sum;
}

} // namespace tw3
