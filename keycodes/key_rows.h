// Builds a key identity table from the filled rows at compile time. Private to keycodes/.
#pragma once

#include "keycodes/key_tables.h"

namespace tw3::detail {

struct KeyRowSource {
    KeyCode code;
    const char16_t* name;
    const char16_t* englishName; // nullptr: same as name
    const char16_t* altName;
    uint8_t akeyCode;
    uint8_t virtualKey;
    uint8_t altVirtualKey;
    uint16_t listPosition;
    uint8_t nameRule;
    uint8_t usageClass;
};

inline constexpr KeyRowSource kKeyRows[] = {
#include "keycodes/key_identity_rows.inc"
};

// Each source row lands in the slot of its code, 0x137 in 0xB7 for instance; a later row with the
// same slot would replace it. Slots without a source row keep a null name.
constexpr KeyIdentityTable BuildKeyTable(bool english) {
    KeyIdentityTable table{};
    // 0 is a real list position, so unfilled rows need this marker to stay out of position
    // searches.
    for (auto& row : table) row.listPosition = kNotListed;
    for (const auto& src : kKeyRows) {
        KeyIdentityRow& row = table[SlotOfCode(src.code)];
        row.akeyCode = src.akeyCode;
        row.virtualKey = src.virtualKey;
        row.listPosition = src.listPosition;
        // A row without an English name keeps its common one.
        row.name = english && src.englishName ? src.englishName : src.name;
        row.nameRule = src.nameRule;
        row.altVirtualKey = src.altVirtualKey;
        row.unused = 0;
        row.usageClass = src.usageClass;
        row.altName = src.altName;
    }
    return table;
}

} // namespace tw3::detail
