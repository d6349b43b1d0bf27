// The table of key dispositions the keyboard filter driver works from, the engine's own copy of
// the applied profile, and the compile step between them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/engine/engine_ports.h"
#include "client/records/profile_records.h"
#include "common/records.h"
#include "keycodes/key_code.h"

namespace tw3::engine {

inline constexpr int kBindableKeyCount = 104;
inline constexpr int kKeyEventCount = 2 * kBindableKeyCount;

// The rebindable keys in table order; a key's index here is its key index.
extern const std::array<KeyCode, kBindableKeyCount> kBindableKeys;

struct DriverKeyTable {
    DriverKeyEntry entries[kKeyEventCount];
};
static_assert(sizeof(DriverKeyTable) == 4992);

// Make code and flags of a key as the keyboard stack reports its press or release.
uint16_t DriverMakeCode(KeyCode code) noexcept;
uint16_t DriverFlags(KeyCode code, bool release) noexcept;

// Fills all 208 entries. A missing block reads as every key Default; kinds that are not
// BindingKind values leave notify, disposition and the handle as they were.
void CompileDriverKeyTable(DriverKeyTable& table, const ProfileBlock* block, const Handle* keyEvents) noexcept;

// "%sMain_%02d" behind the event prefix, for entry n (0..207).
std::u16string KeyEventName(int entry);
// "%s_DevAtt2" behind the event prefix.
std::u16string AttachEventName();

// Packed UTF-16 texts of the program and text bindings, addressed by byte offset.
struct TextPool {
    std::vector<uint8_t> bytes;
    // The text at a binding's payload (bit 0 cleared); false when the offset lies outside the
    // pool. A text that runs to the end of the pool is cut there.
    bool TextAt(uint32_t payload, std::u16string& text) const;
};

struct RuntimeProfile {
    std::unique_ptr<ProfileBlock> block; // null: not built (every key acts as Default)
    std::vector<MacroRecord> macros;
    TextPool pool;
};

// What ApplyRuntimeProfile copies from the profile being edited. The payload offsets of the
// program and text bindings are written back into `block`.
struct EditingProfileView {
    ProfileBlock* block = nullptr;
    const MacroRecord* macros = nullptr;
    uint16_t macroCount = 0;
    const char16_t* const* texts = nullptr; // kBindingCount entries, nullptr for none
    const uint32_t* textSizes = nullptr;    // bytes including the terminator
    uint32_t textBytes = 0;
};

} // namespace tw3::engine
