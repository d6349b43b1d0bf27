#include "common/utf16.h"
#include "keycodes/key_rows.h"

namespace tw3 {
namespace {

constexpr KeyIdentityTable kClientTable = detail::BuildKeyTable(false);

// Rows 238..255 are the mouse buttons and window functions: no keyboard produces their
// virtual-key codes, so the map looks at the keyboard rows only.
constexpr int kKeyboardRows = 238;

struct VirtualKeyMap {
    std::array<int16_t, 256> slot{};
};

constexpr VirtualKeyMap BuildVirtualKeyMap() {
    VirtualKeyMap map{};
    for (auto& s : map.slot) s = -1;
    for (int slot = 0; slot < kKeyboardRows; ++slot) {
        const uint8_t vk = kClientTable[slot].virtualKey;
        if (kClientTable[slot].name == nullptr || vk == 0 || vk == 0xFF) continue;
        // The first row in slot order wins: Enter before Num Enter, 0x036 before 0x136.
        if (map.slot[vk] < 0) map.slot[vk] = static_cast<int16_t>(slot);
    }
    // Print Screen, not Sys Req, is what VK_SNAPSHOT means on a current keyboard.
    map.slot[0x2C] = SlotOfCode(kCodePrintScreen);
    // The generic modifier codes stand for the left-hand keys.
    map.slot[0x10] = SlotOfCode(0x02A);
    map.slot[0x11] = SlotOfCode(0x01D);
    map.slot[0x12] = SlotOfCode(0x038);
    return map;
}

constexpr VirtualKeyMap kVirtualKeyMap = BuildVirtualKeyMap();

int FirstSlotAtPosition(int position) noexcept {
    if (position < 0 || position >= kRebindTargetCount) return -1;
    for (int slot = 0; slot < 256; ++slot)
        if (kClientTable[slot].listPosition == position) return slot;
    return -1;
}

} // namespace

const KeyIdentityTable& ClientKeyTable() noexcept { return kClientTable; }

size_t KeyName(KeyCode code, char16_t* buffer, size_t capacity) noexcept {
    const KeyIdentityRow& row = ClientKeyRow(code);
    if (row.name != nullptr && row.name[0] != 0) return CopyWithCapacity(row.name, buffer, capacity);
    char16_t fallback[16] = u"未知按键: ";
    size_t n = BoundedLength(fallback, 16);
    n += WriteHexLower(code, 3, fallback + n);
    return CopyWithCapacity(std::u16string_view(fallback, n), buffer, capacity);
}

std::u16string KeyName(KeyCode code) {
    char16_t buffer[260];
    const size_t n = KeyName(code, buffer, 260);
    return std::u16string(buffer, n);
}

std::u16string_view ListName(int position) noexcept {
    const int slot = FirstSlotAtPosition(position);
    return slot < 0 ? std::u16string_view() : std::u16string_view(kClientTable[slot].name);
}

KeyCode ListCode(int position) noexcept {
    const int slot = FirstSlotAtPosition(position);
    return slot < 0 ? kNoKey : CodeOfSlot(static_cast<KeySlot>(slot));
}

uint16_t ListPosition(KeyCode code) noexcept { return ClientKeyRow(code).listPosition; }

int SlotOfVirtualKey(uint8_t virtualKey) noexcept { return kVirtualKeyMap.slot[virtualKey]; }

KeyCode CodeOfVirtualKey(uint8_t virtualKey) noexcept {
    const int slot = kVirtualKeyMap.slot[virtualKey];
    return slot < 0 ? kNoKey : CodeOfSlot(static_cast<KeySlot>(slot));
}

} // namespace tw3
