// Device-control codes composed from their parts, as the Windows I/O manager lays them out:
// device type in bits 16-31, required access in 14-15, function in 2-13, transfer method in 0-1.
// Freestanding, so the drivers use it too.
#pragma once

#include <cstdint>

namespace tw3 {

enum class TransferMethod : uint32_t { Buffered = 0, InDirect = 1, OutDirect = 2, Neither = 3 };
enum class RequiredAccess : uint32_t { Any = 0, Read = 1, Write = 2, ReadWrite = 3 };

inline constexpr uint32_t kDeviceTypeKeyboard = 0x0B; // the HID class's own requests use it
inline constexpr uint32_t kDeviceTypeMouse = 0x0F;    // the mouse class and the i8042 port
inline constexpr uint32_t kDeviceTypeUnknown = 0x22;  // vendor devices (the keyboard filter)
// The USB stack's internal requests carry the same device type as vendor devices.
inline constexpr uint32_t kDeviceTypeUsb = kDeviceTypeUnknown;

constexpr uint32_t ControlCode(uint32_t deviceType, uint32_t function, TransferMethod method,
                               RequiredAccess access) noexcept {
    return (deviceType << 16) | (static_cast<uint32_t>(access) << 14) | ((function & 0xFFFu) << 2) |
           static_cast<uint32_t>(method);
}

} // namespace tw3
