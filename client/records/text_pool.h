// The text pool behind the RunProgram and TypeText bindings, laid out one way for the file and the
// engine's copy alike, so the two agree on every offset.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "client/records/profile_records.h"

namespace tw3 {

inline bool IsTextKind(uint16_t kind) noexcept {
    return kind == static_cast<uint16_t>(BindingKind::RunProgram) ||
           kind == static_cast<uint16_t>(BindingKind::TypeText);
}

// Places the texts of the RunProgram and TypeText bindings one after another in binding order,
// each with its terminator, into a pool of `poolSize` bytes, and stores each text's offset in its
// binding's payload. A text that no longer fits is left out. `textOf(slot)` gives the slot's text,
// nullptr for none; a text never holds a NUL.
template <typename TextOf>
void LayOutTexts(KeyBinding* bindings, TextOf&& textOf, uint8_t* pool, uint64_t poolSize) noexcept {
    uint64_t placed = 0;
    for (int i = 0; i < kBindingCount; ++i) {
        const std::u16string* text = textOf(i);
        if (!text || !IsTextKind(bindings[i].kind)) continue;
        const uint64_t size = 2 * uint64_t{text->size()} + 2;
        if (size > poolSize - placed) continue;
        // An offset past 32 bits cannot be stored in the payload.
        if (placed > 0xFFFFFFFFull) continue;
        std::memcpy(pool + placed, text->data(), 2 * text->size());
        WriteLe16(pool + placed + 2 * text->size(), 0);
        bindings[i].payload = static_cast<uint32_t>(placed);
        placed += size;
    }
}

} // namespace tw3
