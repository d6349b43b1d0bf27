// The keys of the main window: which button stands for which bindable key, and which binding
// slot a click on a button edits. Portable, so the table is checked against the engine's keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tw3::ui {

inline constexpr int kMainKeyCount = 104;
inline constexpr int kMacroButtonFirst = 1000; // 1000..1004, "A1".."A5" or "B1".."B5"
inline constexpr int kMacroButtonCount = 5;
inline constexpr int kMacroSlotBankA = 0x100;
inline constexpr int kMacroSlotBankB = 0x105;

// Control id of each bindable key, in the engine's key order (letters, digits, then the rest).
extern const std::array<uint16_t, kMainKeyCount> kKeyControls;

// The binding index that button `control` edits while `bankB` is (or is not) active; nothing for
// a control that is not a key.
std::optional<int> BindingSlotOfControl(int control, bool bankB) noexcept;
// The binding index of macro button i (0..4) in a bank.
constexpr int MacroButtonSlot(int i, bool bankB) noexcept { return (bankB ? kMacroSlotBankB : kMacroSlotBankA) + i; }
// The key slot of a key code: the code below 0x100, else 0x80 plus its low byte.
constexpr int SlotOfKeyCode(uint16_t code) noexcept { return code < 0x100 ? code : ((code - 0x80) & 0xFF); }

} // namespace tw3::ui
