#include "client/engine/win32/key_state.h"

#include "common/win32/winapi.h"

namespace tw3::engine {

bool Win32KeyState::IsDown(uint8_t virtualKey) noexcept {
    // The asynchronous state: the stop runs on threads whose own input state would be stale.
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

} // namespace tw3::engine
