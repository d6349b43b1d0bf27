#include "client/ui/main_window/win32/shell_actions.h"

#include <shellapi.h>

#include "client/ui/model/browser_command.h"
#include "common/win32/owners.h"

namespace tw3::ui {

void EndInstaller() noexcept {
    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 40) return;
    try {
        // taskkill itself, by its full path and with no console: through cmd a console window
        // could flash on the desktop as the client ends.
        const std::wstring program = std::wstring(system) + L"\\taskkill.exe";
        std::wstring line = L"\"" + program + L"\" /f /im Instavel.exe";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &si, &pi)) {
            const tw3::win32::UniqueHandle thread(pi.hThread), process(pi.hProcess);
        }
    } catch (...) {
        // Out of memory at shutdown: the installer is left running.
    }
}

void OpenAddress(HWND owner, const std::wstring& address) {
    const auto done =
        reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (done > 32) return;
    wchar_t value[MAX_PATH * 2] = {};
    LONG size = sizeof(value);
    if (RegQueryValueW(HKEY_CLASSES_ROOT, L".htm", value, &size) != ERROR_SUCCESS) return;
    const std::wstring key = std::wstring(value) + L"\\shell\\open\\command";
    size = sizeof(value);
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) return;
    std::wstring line = BrowserCommandLine(value, address);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        const tw3::win32::UniqueHandle thread(pi.hThread), process(pi.hProcess);
    }
}

} // namespace tw3::ui
