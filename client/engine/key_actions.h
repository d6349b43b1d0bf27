// The routine that turns one key code into injected input: a key of the keyboard through
// OndraDll, a mouse button or window function through its row in key_targets.h.
#pragma once

#include <cstdint>
#include <string>

#include "client/engine/engine_ports.h"
#include "client/engine/filter_link.h"
#include "client/engine/library_tables.h"
#include "keycodes/key_code.h"

namespace tw3::engine {

inline constexpr int kKeyPress = 0;
inline constexpr int kKeyRelease = 1;

class KeyActions {
public:
    KeyActions(const FilterLink& link, const InjectionFunctions& injection, const KemdoFunctions& kemdo) noexcept
        : link_(link), injection_(injection), kemdo_(kemdo) {}

    // action kKeyPress or kKeyRelease. Targets from the special rows on are never sent as keys.
    void Send(KeyCode code, int action) noexcept;
    // Any code as a key, special targets included (what the macro keys send).
    void SendAsKey(KeyCode code, int action) noexcept;
    // Starts the program, or types the text, of a binding.
    void StartText(bool program, const std::u16string& text) noexcept;
    // Lets go of every virtual key the system sees down.
    void ReleaseVirtualKeysDown(KeyStatePort& keyState) noexcept;

private:
    const FilterLink& link_;
    const InjectionFunctions& injection_;
    const KemdoFunctions& kemdo_;
};

} // namespace tw3::engine
