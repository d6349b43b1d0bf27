/*
 * Builds the injection side's key tables at compile time and answers lookups on them. The source
 * rows feed both the identity table, indexed by slot, and the AkeyTable, indexed by AkeyCode; the
 * virtual-key map is then derived from the identity table. The conversions bring AkeyCodes and
 * keyboard strokes to the same KeyCode, and DisplayName turns a KeyCode with the Shift and lock
 * state into text. The tables are constants, so the lookups need no lock.
 */
#include "common/utf16.h"
#include "keycodes/key_rows.h"

namespace tw3 {
namespace {

constexpr KeyIdentityTable kInjectionTable = detail::BuildKeyTable(true);

constexpr bool IsRowAkey(uint8_t a) { return a == 0x01 || a == 0x02 || a == 0x04 || (a >= 0x81 && a <= 0xF2); }

constexpr std::array<AkeyEntry, 256> BuildAkeyTable() {
    std::array<AkeyEntry, 256> t{};
    for (const auto& src : detail::kKeyRows) {
        const uint8_t scan = static_cast<uint8_t>(src.code & 0xFF);
        const uint8_t vk = src.virtualKey;
        // Printable characters: the US-layout key that types them, with or without Shift.
        if (src.nameRule == kNameLetter || src.nameRule == kNameShifted) {
            // A letter row has the plain character as its alternative name, a shifted row has it
            // as its name. For the A key, entries 0x61 and 0x41 thus share one scan code and
            // virtual key and differ only in kind.
            const auto plain = static_cast<uint8_t>(src.nameRule == kNameLetter ? src.altName[0] : src.name[0]);
            const auto shifted = static_cast<uint8_t>(src.nameRule == kNameLetter ? src.name[0] : src.altName[0]);
            t[plain] = {kAkeyPlain, scan, 0, vk};
            t[shifted] = {kAkeyShifted, scan, 0, vk};
            continue;
        }
        const uint8_t a = src.akeyCode;
        if (a == 0x09 || a == 0x0D || a == 0x1B || a == 0x20) {
            t[a] = {kAkeyPlain, scan, 0, vk};
            continue;
        }
        // Rows are in code order, so the first row carrying an AkeyCode (0x036 for Right Shift)
        // defines it.
        if (!IsRowAkey(a) || t[a].kind != 0 || t[a].virtualKey != 0) continue;
        // The E0 prefix is carried by the code itself: 0x11D gives kind kAkeyE0 with scan code
        // 0x1D.
        t[a] = {static_cast<uint8_t>(src.code >= kCodeE0 ? kAkeyE0 : kAkeyPlain), scan, 0, vk};
    }
    // Mouse buttons and window functions carry only their virtual-key code.
    for (uint8_t a : {0x01, 0x02, 0x04}) t[a] = {kAkeyNoScan, 0, 0, t[a].virtualKey};
    // The braces read the virtual key stored by the loop above before the entry is replaced, so
    // this has to come after the loop.
    for (int a = 0xE5; a <= 0xF2; ++a) t[a] = {kAkeyNoScan, 0, 0, t[a].virtualKey};
    // Print Screen is sent as E0 2A E0 37; Pause as E1 1D 45.
    t[0xA0] = {kAkeyE0, 0x2A, 0x37, t[0xA0].virtualKey};
    t[0xA1] = {kAkeyE1, 0x1D, 0x45, t[0xA1].virtualKey};
    // A second key for the backslash (the ISO key position).
    t[0xA5] = {kAkeyPlain, 0x2B, 0, 0xDC};
    // From here on only the kind changes; scan code and virtual key stay as the rows set them.
    t[0xAD].kind = kAkeyPlainKana;
    t[0xAE].kind = kAkeyPlainKana;
    for (int a = 0xD0; a <= 0xD9; ++a) t[a].kind = kAkeyNumPad;
    t[0xDE].kind = kAkeyNumPad;
    return t;
}

constexpr std::array<AkeyEntry, 256> kAkeyTable = BuildAkeyTable();

constexpr std::array<uint8_t, 256> BuildVirtualKeyAkeys() {
    std::array<uint8_t, 256> t{};
    for (int slot = 0; slot < 256; ++slot) {
        const KeyIdentityRow& row = kInjectionTable[slot];
        if (row.name == nullptr || row.virtualKey == 0 || row.virtualKey == 0xFF) continue;
        // A row with AkeyCode 0 leaves its virtual key open for a later slot.
        if (t[row.virtualKey] == 0) t[row.virtualKey] = row.akeyCode; // main block first: Enter, 0x036
    }
    // Set after the loop, so these four replace whatever the rows gave.
    t[0x2C] = 0xA0; // Print Screen, not Sys Req
    t[0x10] = 0x91; // the generic modifiers stand for the left-hand keys
    t[0x11] = 0x92;
    t[0x12] = 0x93;
    return t;
}

constexpr std::array<uint8_t, 256> kVirtualKeyAkeys = BuildVirtualKeyAkeys();

// Indexed by usage class minus 0xC0: class 0xC0 gives 0x00E9, 0xD1 gives 0x00B5, and 0xD2 to 0xDF
// give 0.
constexpr std::array<uint16_t, 32> kConsumerUsages = {0x00E9, 0x00EA, 0x0183, 0x018A, 0x0192, 0x0194, 0x0221, 0x0223,
                                                      0x0224, 0x0225, 0x0226, 0x0227, 0x022A, 0x00E2, 0x00CD, 0x00B7,
                                                      0x00B6, 0x00B5, 0,      0,      0,      0,      0,      0,
                                                      0,      0,      0,      0,      0,      0,      0,      0};

} // namespace

const KeyIdentityTable& InjectionKeyTable() noexcept { return kInjectionTable; }
const std::array<AkeyEntry, 256>& AkeyTable() noexcept { return kAkeyTable; }
const std::array<uint8_t, 256>& VirtualKeyAkeyTable() noexcept { return kVirtualKeyAkeys; }
const std::array<uint16_t, 32>& ConsumerUsageTable() noexcept { return kConsumerUsages; }

uint16_t ConsumerUsageOf(uint8_t usageClass) noexcept {
    if (usageClass < kUsageConsumerFirst || usageClass > kUsageConsumerLast) return 0;
    return kConsumerUsages[usageClass - kUsageConsumerFirst];
}

KeyCode KeyCodeOfAkey(uint8_t akey) noexcept {
    const AkeyEntry& e = kAkeyTable[akey];
    // Print Screen's entry holds 0x2A and 0x37, so the second scan code has to win to give 0x137.
    if (e.kind == kAkeyE0) return static_cast<KeyCode>(kCodeE0 + (e.scanCode2 != 0 ? e.scanCode2 : e.scanCode));
    if (e.kind == kAkeyE1) return kCodePause;
    // An entry without a scan code gives 0, which is kNoKey.
    return e.scanCode == 0x45 ? kCodeNumLock : e.scanCode;
}

KeyCode KeyCodeOfStroke(const KeyStroke& stroke) noexcept {
    if (stroke.flags & kStrokeE0) return static_cast<KeyCode>(stroke.makeCode + kCodeE0);
    if (stroke.flags & kStrokeE1) return kCodePause;
    return stroke.makeCode == 0x45 ? kCodeNumLock : stroke.makeCode;
}

size_t DisplayName(KeyCode code, uint32_t status, char16_t* buffer, size_t capacity) noexcept {
    const KeyIdentityRow& row = InjectionKeyRow(code);
    const bool shift = (status & (kStatusShift1 | kStatusShift5)) != 0;
    const bool numLock = (status & kStatusNumLock) != 0;
    const bool capsLock = (status & kStatusCapsLock) != 0;
    const char16_t* name = row.name;
    switch (row.nameRule) {
    // Shift and Caps Lock cancel out: both on or both off gives the lower-case name.
    case kNameLetter: name = shift == capsLock ? row.altName : row.name; break;
    case kNameShifted: name = shift ? row.altName : row.name; break;
    case kNameKeypad: name = numLock && !shift ? row.name : row.altName; break;
    default: break;
    }
    if (name != nullptr && name[0] != 0) return CopyWithCapacity(name, buffer, capacity);
    char16_t fallback[24] = u"Unknown key: ";
    size_t n = BoundedLength(fallback, 24);
    // A 16-bit code has at most four hex digits, so 13 + 4 units fit in the 24.
    n += WriteHexLower(code, 3, fallback + n);
    return CopyWithCapacity(std::u16string_view(fallback, n), buffer, capacity);
}

std::u16string DisplayName(KeyCode code, uint32_t status) {
    char16_t buffer[260];
    const size_t n = DisplayName(code, status, buffer, 260);
    return std::u16string(buffer, n);
}

} // namespace tw3
