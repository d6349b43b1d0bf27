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
        const std::wstring folder = std::wstring(system) + L"\\";
        const std::wstring cmd = folder + L"cmd.exe";
        const std::wstring parameters = L"/c \"\"" + folder + L"taskkill.exe\" /f /im Instavel.exe\"";
        ShellExecuteW(nullptr, L"open", cmd.c_str(), parameters.c_str(), nullptr, SW_HIDE);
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
