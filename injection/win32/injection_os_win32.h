// The injection library's port on Windows: every call goes straight to the system.
#pragma once

#include "injection/injection_os.h"

namespace tw3 {

// The methods are noexcept, so a failure shows, if at all, only in the returned value, such as a
// null library.
class Win32InjectionOs final : public InjectionOs {
public:
    void* LoadClientLibrary() noexcept override;
    void* FindFunction(void* library, const char* name) noexcept override;
    // Pointers obtained from FindFunction must not be called once this has unloaded the DLL.
    void FreeClientLibrary(void* library) noexcept override;
    void KeybdEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) noexcept override;
    uint32_t MapVirtualKeyToScan(uint32_t virtualKey) noexcept override;
    void PostKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) noexcept override;
    // Waits for the window to handle the message, up to timeoutMs, where PostKeyMessage only
    // queues it and returns.
    void SendKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam,
                        uint32_t timeoutMs) noexcept override;
    int16_t GetKeyState(int virtualKey) noexcept override;
    void MouseEvent(uint32_t flags, int32_t dx, int32_t dy, uint32_t data) noexcept override;
    ScreenPoint GetCursorPos() noexcept override;
    int GetSystemMetrics(int index) noexcept override;
    // Raw ticks; turning them into time takes the counter's frequency.
    uint64_t QueryPerformanceCounter() noexcept override;
    void ShowMessageBox(const char16_t* text, const char16_t* caption) noexcept override;
    void Sleep(uint32_t milliseconds) noexcept override;
};

} // namespace tw3
