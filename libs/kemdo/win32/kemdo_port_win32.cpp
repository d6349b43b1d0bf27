#include "libs/kemdo/win32/kemdo_port_win32.h"

#include <memory>

#include "common/protocol.h"
#include "common/utf16.h"
#include "common/win32/owners.h"
#include "libs/kemdo/win32/winapi.h"

namespace tw3::kemdo {
namespace {

struct Launch {
    std::wstring file, parameters, folder;
};

void OpenWithShell(const Launch& l) {
    // Some shell handlers need COM on the thread that opens them.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = l.file.c_str();
    info.lpParameters = l.parameters.empty() ? nullptr : l.parameters.c_str();
    info.lpDirectory = l.folder.empty() ? nullptr : l.folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
    if (SUCCEEDED(com)) CoUninitialize();
}

DWORD WINAPI LaunchThread(void* parameter) noexcept {
    HMODULE self = nullptr;
    {
        std::unique_ptr<Launch> launch(static_cast<Launch*>(parameter));
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&LaunchThread), &self);
        try {
            OpenWithShell(*launch);
        } catch (...) {
            // Nothing may unwind out of a thread: the program is simply not started.
        }
    }
    // Drops the reference ShellOpen took, so the library cannot be unloaded under this thread.
    FreeLibraryAndExitThread(self, 0);
}

std::wstring KeyPath(std::u16string_view name) {
    std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    key.append(name.begin(), name.end());
    return key;
}

} // namespace

void KemdoPortWin32::SendInput(const std::vector<InputStep>& steps) {
    std::vector<INPUT> inputs(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const InputStep& s = steps[i];
        INPUT& in = inputs[i];
        switch (s.kind) {
        case InputStep::Kind::Unicode:
            in.type = INPUT_KEYBOARD;
            in.ki.wScan = s.code;
            in.ki.dwFlags = KEYEVENTF_UNICODE | (s.up ? KEYEVENTF_KEYUP : 0);
            break;
        case InputStep::Kind::VirtualKey:
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = s.code;
            in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(s.code, MAPVK_VK_TO_VSC));
            in.ki.dwFlags = s.up ? KEYEVENTF_KEYUP : 0;
            break;
        case InputStep::Kind::Wheel:
        case InputStep::Kind::HorizontalWheel:
            in.type = INPUT_MOUSE;
            in.mi.mouseData = static_cast<DWORD>(s.delta);
            in.mi.dwFlags = s.kind == InputStep::Kind::Wheel ? MOUSEEVENTF_WHEEL : MOUSEEVENTF_HWHEEL;
            break;
        }
        // The client's keyboard hook lets the suite's own input through.
        if (in.type == INPUT_KEYBOARD) in.ki.dwExtraInfo = kInjectedInputMark;
        if (in.type == INPUT_MOUSE) in.mi.dwExtraInfo = kInjectedInputMark;
    }
    // One call, so nothing the user types at the same time lands inside the text.
    if (!inputs.empty()) ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void KemdoPortWin32::ShellOpen(const std::u16string& file, const std::u16string& parameters,
                               const std::u16string& folder) {
    auto launch = std::make_unique<Launch>(Launch{ToWString(file), ToWString(parameters), ToWString(folder)});
    // The caller holds its own locks while it calls us; a program that takes seconds to start
    // must not hold them, so the shell runs on a thread of its own.
    win32::UniqueModule self;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&LaunchThread),
                           self.Out())) {
        // The thread owns the launch and the module reference from here on; its handle is not needed.
        // A system thread rather than std::thread, whose start routine would return into this
        // library after FreeLibraryAndExitThread has unmapped it.
        if (const win32::UniqueHandle thread{CreateThread(nullptr, 0, LaunchThread, launch.get(), 0, nullptr)}) {
            (void)launch.release();
            (void)self.Release();
            return;
        }
    }
    OpenWithShell(*launch);
}

void KemdoPortWin32::ForegroundWindow(WindowCommand command) {
    HWND window = GetForegroundWindow();
    if (!window || window == GetShellWindow() || window == GetDesktopWindow()) return;
    if (command == WindowCommand::Maximise) {
        // A window that cannot be resized is left as it is rather than stretched.
        if (!(GetWindowLongW(window, GWL_STYLE) & WS_MAXIMIZEBOX)) return;
        PostMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else {
        PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
}

bool KemdoPortWin32::FileExists(std::u16string_view path) {
    if (path.empty()) return false;
    const std::wstring p(path.begin(), path.end());
    return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::u16string> KemdoPortWin32::AppPath(std::u16string_view name) {
    const std::wstring key = KeyPath(name);
    struct View {
        HKEY root;
        REGSAM sam;
    };
    // Per-user registrations first; then both registry views, as a 32-bit process otherwise
    // misses 64-bit Office.
    const View views[] = {
        {HKEY_CURRENT_USER, 0}, {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
    for (const View& v : views) {
        win32::UniqueRegKey h;
        if (RegOpenKeyExW(v.root, key.c_str(), 0, KEY_QUERY_VALUE | v.sam, h.Out()) != ERROR_SUCCESS) continue;
        wchar_t buffer[1024];
        DWORD size = sizeof buffer;
        const LSTATUS status =
            RegGetValueW(h.Get(), nullptr, nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, buffer, &size);
        if (status == ERROR_SUCCESS && buffer[0]) return FromWString(buffer);
    }
    return std::nullopt;
}

bool KemdoPortWin32::ProtocolRegistered(std::u16string_view scheme) {
    const std::wstring name(scheme.begin(), scheme.end());
    win32::UniqueRegKey h;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_QUERY_VALUE, h.Out()) != ERROR_SUCCESS) return false;
    return RegQueryValueExW(h.Get(), L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

} // namespace tw3::kemdo
