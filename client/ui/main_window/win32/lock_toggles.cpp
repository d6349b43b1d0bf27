#include "client/ui/main_window/win32/lock_toggles.h"

#include "client/ui/win32/winapi.h"

namespace tw3::ui {

LockToggles ReadLockToggles() noexcept {
    return {(GetKeyState(VK_NUMLOCK) & 1) != 0, (GetKeyState(VK_CAPITAL) & 1) != 0, (GetKeyState(VK_SCROLL) & 1) != 0};
}

} // namespace tw3::ui
