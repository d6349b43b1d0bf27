#include "client/ui/main_window/win32/lock_toggles.h"

#include "client/ui/win32/winapi.h"

namespace tw3::ui {

bool ReadLockToggles(LockToggles& toggles) noexcept {
    const HWND front = GetForegroundWindow();
    const DWORD frontThread = front ? GetWindowThreadProcessId(front, nullptr) : 0;
    if (frontThread == 0) return false;
    const DWORD self = GetCurrentThreadId();
    BYTE keys[256] = {};
    bool read = false;
    if (frontThread == self) {
        read = GetKeyboardState(keys) != FALSE;
    } else if (AttachThreadInput(self, frontThread, TRUE)) {
        read = GetKeyboardState(keys) != FALSE;
        AttachThreadInput(self, frontThread, FALSE);
    }
    if (!read) return false;
    toggles = {(keys[VK_NUMLOCK] & 1) != 0, (keys[VK_CAPITAL] & 1) != 0, (keys[VK_SCROLL] & 1) != 0};
    return true;
}

} // namespace tw3::ui
