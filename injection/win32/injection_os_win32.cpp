#include "injection/win32/injection_os_win32.h"

#include <string>

#include "common/utf16.h"
#include "injection/injector.h"
#include "injection/win32/winapi.h"

namespace tw3 {

// The core passes these values on untouched; they must be the system's own.
static_assert(kKeyEventExtendedKey == KEYEVENTF_EXTENDEDKEY && kKeyEventKeyUp == KEYEVENTF_KEYUP);
static_assert(kMessageKeyDown == WM_KEYDOWN && kMessageKeyUp == WM_KEYUP);
static_assert(kVirtualKeyCapital == VK_CAPITAL && kVirtualKeyNumLock == VK_NUMLOCK);
static_assert(kMouseMove == MOUSEEVENTF_MOVE && kMouseAbsolute == MOUSEEVENTF_ABSOLUTE &&
              kMouseVirtualDesk == MOUSEEVENTF_VIRTUALDESK && kMouseWheel == MOUSEEVENTF_WHEEL);
static_assert(kMouseLeftDown == MOUSEEVENTF_LEFTDOWN && kMouseLeftUp == MOUSEEVENTF_LEFTUP &&
              kMouseRightDown == MOUSEEVENTF_RIGHTDOWN && kMouseRightUp == MOUSEEVENTF_RIGHTUP &&
              kMouseMiddleDown == MOUSEEVENTF_MIDDLEDOWN && kMouseMiddleUp == MOUSEEVENTF_MIDDLEUP &&
              kMouseXDown == MOUSEEVENTF_XDOWN && kMouseXUp == MOUSEEVENTF_XUP);
static_assert(kMouseXButton1 == XBUTTON1 && kMouseXButton2 == XBUTTON2);
// These indexes reach GetSystemMetrics as they are, so a mismatch would quietly read some other
// metric.
static_assert(kMetricScreenWidth == SM_CXSCREEN && kMetricScreenHeight == SM_CYSCREEN &&
              kMetricVirtualLeft == SM_XVIRTUALSCREEN && kMetricVirtualTop == SM_YVIRTUALSCREEN &&
              kMetricVirtualWidth == SM_CXVIRTUALSCREEN && kMetricVirtualHeight == SM_CYVIRTUALSCREEN);

namespace {

// Any address inside this module finds the module itself, wherever it was loaded from.
HMODULE ThisModule() noexcept {
    HMODULE module = nullptr;
    // The first flag makes the second argument an address instead of a name; the other takes no
    // reference, so the handle needs no FreeLibrary.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// The full path of a file beside this module; empty when the module's own path is unknown.
std::wstring PathBesideThisModule(const wchar_t* fileName) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n proves
        // it complete. The buffer doubles from 260 to 33280 units, the first size past 32768,
        // before the search gives up.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    path.resize(slash + 1);
    return path + fileName;
}

// Positions in physical pixels whatever the calling process declares about display scale: a
// process that is not per-monitor aware gets the cursor and the screen's size scaled to its own
// idea of the DPI, and an absolute move normalised against those lands off target on a scaled
// monitor. The calls that measure run in a per-monitor-aware thread context (Windows 10 1607 and
// later; older systems scale nothing for the DPI-aware processes that load us).
class PhysicalPixels {
public:
    PhysicalPixels() noexcept {
        using SetContext = HANDLE(WINAPI*)(HANDLE);
        static const SetContext set = [] {
            const HMODULE user = GetModuleHandleW(L"user32.dll");
            return user ? reinterpret_cast<SetContext>(
                              reinterpret_cast<void*>(GetProcAddress(user, "SetThreadDpiAwarenessContext")))
                        : nullptr;
        }();
        set_ = set;
        if (!set_) return;
        // Per-monitor v2 where the system has it (1703), else the first per-monitor form.
        previous_ = set_(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)));
        if (!previous_) previous_ = set_(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-3)));
    }
    ~PhysicalPixels() {
        if (set_ && previous_) set_(previous_);
    }
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;

private:
    HANDLE(WINAPI* set_)(HANDLE) = nullptr;
    HANDLE previous_ = nullptr;
};

} // namespace

void* Win32InjectionOs::LoadClientLibrary() noexcept {
    // The string work can throw, and an exception leaving a noexcept method would end the process.
    try {
        // Only our own folder: a Crelink.dll found on the search path could be anyone's.
        const std::wstring path = PathBesideThisModule(L"Crelink.dll");
        if (path.empty()) return nullptr;
        // With this flag the DLL's own dependencies are looked for first in its folder; the flag
        // needs an absolute path.
        return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } catch (...) {
        return nullptr;
    }
}

void* Win32InjectionOs::FindFunction(void* library, const char* name) noexcept {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void Win32InjectionOs::FreeClientLibrary(void* library) noexcept { FreeLibrary(static_cast<HMODULE>(library)); }

void Win32InjectionOs::KeybdEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) noexcept {
    keybd_event(virtualKey, scanCode, flags, 0);
}

uint32_t Win32InjectionOs::MapVirtualKeyToScan(uint32_t virtualKey) noexcept {
    return MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
}

void Win32InjectionOs::PostKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) noexcept {
    // The handle is widened to pointer size before the cast. In a 64-bit build lParam is
    // zero-extended, so a set bit 31 does not spread upwards.
    PostMessageW(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), message, wParam, static_cast<LPARAM>(lParam));
}

void Win32InjectionOs::SendKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam,
                                      uint32_t timeoutMs) noexcept {
    // A window that does not answer loses the key; the caller goes on.
    DWORD_PTR answer = 0;
    // SMTO_ABORTIFHUNG returns without using up the timeout when the window's thread already
    // counts as hung.
    SendMessageTimeoutW(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), message, wParam,
                        static_cast<LPARAM>(lParam), SMTO_ABORTIFHUNG, timeoutMs, &answer);
}

// The leading :: is essential: the member hides the system function of the same name, and without
// it the method would call itself.
int16_t Win32InjectionOs::GetKeyState(int virtualKey) noexcept { return ::GetKeyState(virtualKey); }

void Win32InjectionOs::MouseEvent(uint32_t flags, int32_t dx, int32_t dy, uint32_t data) noexcept {
    // Negative movement survives the cast bit for bit: -5 travels as 0xFFFFFFFB and is read back
    // as -5.
    mouse_event(flags, static_cast<DWORD>(dx), static_cast<DWORD>(dy), data, 0);
}

ScreenPoint Win32InjectionOs::GetCursorPos() noexcept {
    const PhysicalPixels physical;
    POINT p{};
    ::GetCursorPos(&p);
    return {p.x, p.y};
}

int Win32InjectionOs::GetSystemMetrics(int index) noexcept {
    const PhysicalPixels physical;
    return ::GetSystemMetrics(index);
}

uint64_t Win32InjectionOs::QueryPerformanceCounter() noexcept {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart);
}

void Win32InjectionOs::ShowMessageBox(const char16_t* text, const char16_t* caption) noexcept {
    // Blocks the calling thread until the user closes the box; with no owner window, no other
    // window is disabled meanwhile.
    MessageBoxW(nullptr, AsWide(text), AsWide(caption), MB_OK);
}

void Win32InjectionOs::Sleep(uint32_t milliseconds) noexcept { ::Sleep(milliseconds); }

} // namespace tw3
