// Key identity shared by every component: a KeyCode is the set-1 make code of a key, plus 0x100
// for keys sent with the E0 prefix (Pause is 0x045, Num Lock 0x145 as the keyboard stack reports
// them). Codes 0x16E..0x17E are the mouse buttons and window functions. 0 is no key.
#pragma once

#include <cstdint>

namespace tw3 {

using KeyCode = uint16_t;
using KeySlot = uint8_t;

inline constexpr KeyCode kNoKey = 0;
inline constexpr KeyCode kCodeE0 = 0x100; // added for keys sent with the E0 prefix
inline constexpr KeyCode kCodePause = 0x045;
inline constexpr KeyCode kCodeNumLock = 0x145;
inline constexpr KeyCode kCodeShift = 0x02A;
inline constexpr KeyCode kCodePrintScreen = 0x137;

// E0 keys and the special functions fold into rows 0x80..0xFF.
inline constexpr KeySlot SlotOfCode(KeyCode code) noexcept {
    return static_cast<KeySlot>(code < kCodeE0 ? code : (code - 0x80) & 0xFF);
}
inline constexpr KeyCode CodeOfSlot(KeySlot slot) noexcept {
    return static_cast<KeyCode>(slot < 0x80 ? slot : slot + 0x80);
}

} // namespace tw3
