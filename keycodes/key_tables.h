// The key identity table (two copies: the client's, with Chinese names, and the injection
// library's, with English names in 45 rows), the list of rebind targets, the AkeyTable of the
// injection library's own key numbering, the virtual-key maps, the consumer usage table, and the
// lookups built on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/records.h"
#include "keycodes/key_code.h"

namespace tw3 {

enum NameRule : uint8_t {
    kNameSingle = 0,  // one name
    kNameLetter = 1,  // name upper case, alternative lower case
    kNameShifted = 2, // alternative is the shifted character
    kNameKeypad = 3,  // alternative is the navigation meaning with Num Lock off
};

// One row; 16 bytes on 32-bit Windows (two 4-byte name pointers), as the table's users expect.
struct KeyIdentityRow {
    uint8_t akeyCode;
    uint8_t virtualKey;
    uint16_t listPosition;
    const char16_t* name;
    uint8_t nameRule;
    uint8_t altVirtualKey;
    uint8_t unused;
    uint8_t usageClass;
    const char16_t* altName;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(KeyIdentityRow) == 16, "key identity rows are 16 bytes on 32-bit Windows");
#endif

using KeyIdentityTable = std::array<KeyIdentityRow, 256>;

inline constexpr uint16_t kNotListed = 0xFFFF;
inline constexpr int kRebindTargetCount = 150;
// Usage classes.
inline constexpr uint8_t kUsageNone = 0x00;
inline constexpr uint8_t kUsageNoneAlt = 0xFF;
inline constexpr uint8_t kUsageSystemFirst = 0x81, kUsageSystemLast = 0x83;
inline constexpr uint8_t kUsageConsumerFirst = 0xC0, kUsageConsumerLast = 0xDF;

const KeyIdentityTable& ClientKeyTable() noexcept;
const KeyIdentityTable& InjectionKeyTable() noexcept;
inline const KeyIdentityRow& ClientKeyRow(KeyCode code) noexcept { return ClientKeyTable()[SlotOfCode(code)]; }
inline const KeyIdentityRow& InjectionKeyRow(KeyCode code) noexcept { return InjectionKeyTable()[SlotOfCode(code)]; }

// --- Client lookups ------------------------------------------------------------------------------
// The client's name of the code's row, or "未知按键: %03x"; copied by the capacity rule
// (whole text when capacity >= length + 2, else capacity - 1 units and a terminator). Returns the
// units written before the terminator.
size_t KeyName(KeyCode code, char16_t* buffer, size_t capacity) noexcept;
std::u16string KeyName(KeyCode code);
// Name of the first row (slot order) at that list position; empty when there is none.
std::u16string_view ListName(int position) noexcept;
// KeyCode of that row; 0 when there is none. Position 147 gives 0x036.
KeyCode ListCode(int position) noexcept;
// The list position stored in the code's row (0xFFFF, or 0x8001..0x8004, when not listed).
uint16_t ListPosition(KeyCode code) noexcept;
// Through the client's virtual-key map; 0 for nothing.
KeyCode CodeOfVirtualKey(uint8_t virtualKey) noexcept;
// The slot the virtual-key map gives, or -1.
int SlotOfVirtualKey(uint8_t virtualKey) noexcept;

// --- Injection library's key numbering -----------------------------------------------------------
enum AkeyKind : uint8_t {
    kAkeyNoScan = 0,    // carries only a virtual-key code
    kAkeyPlain = 1,     // plain key
    kAkeyShifted = 2,   // needs Shift
    kAkeyPlainKana = 3, // plain key (KL, KR)
    kAkeyNumPad = 4,    // keypad key that needs Num Lock on
    kAkeyE0 = 0xE0,     // E0 prefix
    kAkeyE1 = 0xE1,     // E1 prefix (Pause)
};

// Right Shift's AkeyCode: the one plain key that keybd_event sends as extended.
inline constexpr uint8_t kAkeyRightShift = 0xE1;

struct AkeyEntry {
    uint8_t kind;
    uint8_t scanCode;
    uint8_t scanCode2;
    uint8_t virtualKey;
};
static_assert(sizeof(AkeyEntry) == 4);

const std::array<AkeyEntry, 256>& AkeyTable() noexcept;
// KeyCode of an AkeyCode: E0 kinds give 0x100 + second scan code (or scan code when that is 0),
// the E1 kind gives Pause, others the scan code with 0x45 read as Num Lock.
KeyCode KeyCodeOfAkey(uint8_t akey) noexcept;
// KeyCode of a stroke: E0 adds 0x100, E1 is Pause, a plain 0x45 is Num Lock.
KeyCode KeyCodeOfStroke(const KeyStroke& stroke) noexcept;
// The injection library's virtual-key table: the AkeyCode that produces a virtual-key code
// without Shift, 0 for none.
const std::array<uint8_t, 256>& VirtualKeyAkeyTable() noexcept;
// The consumer usages of usage classes 0xC0..0xDF.
const std::array<uint16_t, 32>& ConsumerUsageTable() noexcept;
// 0 when the class is not a consumer class.
uint16_t ConsumerUsageOf(uint8_t usageClass) noexcept;

// Status word bits of the display name.
inline constexpr uint32_t kStatusShift1 = 1u << 1, kStatusShift5 = 1u << 5;
inline constexpr uint32_t kStatusNumLock = 1u << 8, kStatusCapsLock = 1u << 9;

// The injection library's display name of a key under a status word, with the "Unknown key: %03x"
// fallback and the capacity rule of KeyName. Returns the units written before the terminator.
size_t DisplayName(KeyCode code, uint32_t status, char16_t* buffer, size_t capacity) noexcept;
std::u16string DisplayName(KeyCode code, uint32_t status);

} // namespace tw3
