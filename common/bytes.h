// Little-endian byte helpers. Records that cross a file, driver or device boundary are read and
// written through these (or memcpy), never by casting an unaligned pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw3 {

inline constexpr uint16_t ReadLe16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline constexpr uint32_t ReadLe32(const uint8_t* p) noexcept {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline constexpr uint64_t ReadLe64(const uint8_t* p) noexcept {
    return static_cast<uint64_t>(ReadLe32(p)) | (static_cast<uint64_t>(ReadLe32(p + 4)) << 32);
}
inline constexpr void WriteLe16(uint8_t* p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline constexpr void WriteLe32(uint8_t* p, uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline constexpr void WriteLe64(uint8_t* p, uint64_t v) noexcept {
    WriteLe32(p, static_cast<uint32_t>(v));
    WriteLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Copies a packed record to and from raw bytes without aliasing trouble.
template <typename Record>
inline void RecordToBytes(const Record& r, uint8_t* out) noexcept {
    __builtin_memcpy(out, &r, sizeof(Record));
}
template <typename Record>
inline Record RecordFromBytes(const uint8_t* in) noexcept {
    Record r;
    __builtin_memcpy(&r, in, sizeof(Record));
    return r;
}

// A 32-bit Windows handle value as it travels in 64-bit fields: sign-extended.
inline constexpr uint64_t SignExtendHandle(uint32_t handle) noexcept {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(handle)));
}

} // namespace tw3
