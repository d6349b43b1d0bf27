// The table of key dispositions the keyboard filter driver works from, and its compile from a
// profile's bindings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

} // namespace tw3::engine
