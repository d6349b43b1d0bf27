// What the injection library needs from the operating system. The Win32 port forwards each call
// to the system; the host tests use a recording fake. Window handles are 32-bit values, as they
// cross the library's interface.
#pragma once

#include <cstdint>

namespace tw3 {

struct ScreenPoint {
    int32_t x;
    int32_t y;
};

// GetSystemMetrics indexes the mouse paths read.
inline constexpr int kMetricScreenWidth = 0;    // SM_CXSCREEN
inline constexpr int kMetricScreenHeight = 1;   // SM_CYSCREEN
inline constexpr int kMetricVirtualLeft = 76;   // SM_XVIRTUALSCREEN
inline constexpr int kMetricVirtualTop = 77;    // SM_YVIRTUALSCREEN
inline constexpr int kMetricVirtualWidth = 78;  // SM_CXVIRTUALSCREEN
inline constexpr int kMetricVirtualHeight = 79; // SM_CYVIRTUALSCREEN

class InjectionOs {
public:
    virtual ~InjectionOs() = default;

    // Crelink.dll, from the library's own folder; nullptr when it does not load.
    virtual void* LoadClientLibrary() noexcept = 0;
    // nullptr when the library has no function of that name.
    virtual void* FindFunction(void* library, const char* name) noexcept = 0;
    virtual void FreeClientLibrary(void* library) noexcept = 0;

    virtual void KeybdEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) noexcept = 0;
    // MapVirtualKeyW (code, MAPVK_VK_TO_VSC).
    virtual uint32_t MapVirtualKeyToScan(uint32_t virtualKey) noexcept = 0;
    virtual void PostKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) noexcept = 0;
    // Sends the message and waits at most timeoutMs for the window to take it; a window the system
    // already finds hung is not waited for at all.
    virtual void SendKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam,
                                uint32_t timeoutMs) noexcept = 0;
    virtual int16_t GetKeyState(int virtualKey) noexcept = 0;

    virtual void MouseEvent(uint32_t flags, int32_t dx, int32_t dy, uint32_t data) noexcept = 0;
    virtual ScreenPoint GetCursorPos() noexcept = 0;
    virtual int GetSystemMetrics(int index) noexcept = 0;
    virtual uint64_t QueryPerformanceCounter() noexcept = 0;
    // A message box with an OK button and no owner window.
    virtual void ShowMessageBox(const char16_t* text, const char16_t* caption) noexcept = 0;

    virtual void Sleep(uint32_t milliseconds) noexcept = 0;
};

} // namespace tw3
