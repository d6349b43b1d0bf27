// What the benchmarks that run the client under Wine share: the built client beside them, the
// simulated filter driver served in their own process, a clock, starting and waiting for programs,
// pumping this thread's messages while a condition is awaited, finding the client's windows, and
// the client's profile list in the registry, put back as it was found.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/engine/win32/kernel_events.h"
#include "common/client_names.h"
#include "common/utf16.h"
#include "sim/filter_sim.h"

namespace tw3::bench {

inline const std::wstring kSettingsKey = std::wstring(L"Software\\") + tw3::AsWide(tw3::kRegistryCompany) +
                                         L"\\Tavvix_TW3\\" + tw3::AsWide(tw3::kProfilesSection);
inline const wchar_t* const kSettings = kSettingsKey.c_str();
inline constexpr LONG_PTR kMainWindowTag = 0x4D41494E;

// The build's dist folder, beside the benchmarks' own (with its trailing backslash).
inline std::wstring DistFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder + L"..\\dist\\";
}

// The client in the dist folder; empty, said with the figure's name, when it was not built.
inline std::wstring DistClient(const char* figure) {
    const std::wstring client = DistFolder() + L"Tavvix_TW3.exe";
    if (GetFileAttributesW(client.c_str()) != INVALID_FILE_ATTRIBUTES) return client;
    std::printf("%s: no client at %ls\n", figure, client.c_str());
    return {};
}

// The simulated filter driver on a pipe of this process's own, named to every program started
// from here on through TW3_FILTER_PIPE.
struct ServedFilter {
    explicit ServedFilter(const std::wstring& tag) {
        const std::wstring pipe = L"\\\\.\\pipe\\" + tag + std::to_wstring(GetCurrentProcessId());
        serving = tw3::sim::StartPipeServer(tw3::FromWString(pipe), simulator);
        if (serving) SetEnvironmentVariableW(L"TW3_FILTER_PIPE", pipe.c_str());
    }
    tw3::engine::Win32Events events;
    tw3::sim::FilterSimulator simulator{events};
    bool serving = false;
};

inline double NowMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

inline HANDLE Start(const std::wstring& exe, const std::wstring& arguments) {
    std::wstring line = L"\"" + exe + L"\"" + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

inline bool Run(const std::wstring& exe, const std::wstring& arguments) {
    const HANDLE process = Start(exe, arguments);
    if (!process) return false;
    DWORD code = 1;
    WaitForSingleObject(process, 30000);
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code == 0;
}

inline void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Waits, pumping this thread's messages, until the condition holds; false after `ms`.
template <typename F>
inline bool Until(F condition, double ms) {
    const double t0 = NowMs();
    while (!condition()) {
        if (NowMs() - t0 > ms) return false;
        Pump();
        Sleep(1);
    }
    return true;
}

struct Find {
    DWORD process;
    bool tagged; // the client's main window (its tag) hidden in the tray, else any visible top-level window
    HWND found;
};

inline BOOL CALLBACK Match(HWND window, LPARAM data) {
    auto& f = *reinterpret_cast<Find*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != f.process) return TRUE;
    if (f.tagged ? GetWindowLongPtrW(window, GWLP_USERDATA) == kMainWindowTag && !IsWindowVisible(window)
                 : IsWindowVisible(window) != FALSE)
        f.found = window;
    return f.found == nullptr;
}

inline HWND WindowOf(HANDLE process, bool tagged) {
    Find f{GetProcessId(process), tagged, nullptr};
    EnumWindows(Match, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

// The profile list's values, to be put back exactly.
class SavedSettings {
public:
    SavedSettings() {
        HKEY key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
            return;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD nameLength = 256, type = 0, size = 0;
            BYTE data[8192];
            size = sizeof data;
            if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
            values_.push_back({name, type, std::vector<BYTE>(data, data + size)});
        }
        RegCloseKey(key);
    }
    ~SavedSettings() {
        RegDeleteKeyW(HKEY_CURRENT_USER, kSettings);
        HKEY key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
            return;
        for (const Value& v : values_)
            RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
        RegCloseKey(key);
    }
    static void Set(const wchar_t* name, const std::wstring& text) {
        HKEY key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return;
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

private:
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Value> values_;
};

inline double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace tw3::bench
