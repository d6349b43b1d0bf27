// Switch figure of profiles that follow the program in front: from SetForegroundWindow to the key
// table at the simulated filter driver (served in this process). This program is linked to a
// profile that blocks W; notepad is not linked, so bringing either to the front switches the table
// one way or the other. Median and 99th percentile over 100 switches. The profile list in the
// registry is put back as it was found. Needs a display; without one it prints no figure.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "client/engine/win32/kernel_events.h"
#include "common/client_names.h"
#include "common/utf16.h"
#include "sim/filter_sim.h"

namespace {

const std::wstring kSettingsKey = std::wstring(L"Software\\") + tw3::AsWide(tw3::kRegistryCompany) + L"\\Tavvix_TW3\\" +
                                  tw3::AsWide(tw3::kProfilesSection);
const wchar_t* const kSettings = kSettingsKey.c_str();
constexpr uint16_t kW = 0x11; // the key the linked profile blocks
constexpr int kSwitches = 100;

double NowMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

HANDLE Start(const std::wstring& exe, const std::wstring& arguments) {
    std::wstring line = L"\"" + exe + L"\"" + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

bool Run(const std::wstring& exe, const std::wstring& arguments) {
    const HANDLE process = Start(exe, arguments);
    if (!process) return false;
    DWORD code = 1;
    WaitForSingleObject(process, 30000);
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code == 0;
}

void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Waits, pumping this thread's messages, until the condition holds; false after `ms`.
template <typename F>
bool Until(F condition, double ms) {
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
    bool tagged; // the client's main window (its tag), else any visible top-level window
    HWND found;
};

BOOL CALLBACK Match(HWND window, LPARAM data) {
    auto& f = *reinterpret_cast<Find*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != f.process) return TRUE;
    if (f.tagged ? GetWindowLongPtrW(window, GWLP_USERDATA) == 0x4D41494E && !IsWindowVisible(window)
                 : IsWindowVisible(window) != FALSE)
        f.found = window;
    return f.found == nullptr;
}

HWND WindowOf(HANDLE process, bool tagged) {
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

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int wmain() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    const std::wstring selfName = folder.substr(folder.find_last_of(L'\\') + 1);
    folder.resize(folder.find_last_of(L'\\') + 1);
    const std::wstring dist = folder + L"..\\dist\\";
    const std::wstring client = dist + L"Tavvix_TW3.exe";
    if (GetFileAttributesW(client.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("follow switch: no client at %ls\n", client.c_str());
        return 0;
    }

    // The linked profile: W blocked.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring json = std::wstring(temp) + L"tw3followbench.json";
    const std::wstring profile = std::wstring(temp) + L"tw3followbench.tw3";
    if (FILE* f = _wfopen(json.c_str(), L"wb")) {
        std::fputs("{\"bindings\": [{\"index\": 17, \"kind\": \"Blocked\", \"keyCode\": 0}]}", f);
        std::fclose(f);
    }
    if (!Run(dist + L"tw3prof.exe", L" import \"" + json + L"\" \"" + profile + L"\"")) {
        std::printf("follow switch: tw3prof could not write the profile\n");
        return 0;
    }

    tw3::engine::Win32Events events;
    tw3::sim::FilterSimulator simulator(events);
    const std::wstring pipe = L"\\\\.\\pipe\\tw3followbench" + std::to_wstring(GetCurrentProcessId());
    if (!tw3::sim::StartPipeServer(tw3::FromWString(pipe), simulator)) return 1;
    SetEnvironmentVariableW(L"TW3_FILTER_PIPE", pipe.c_str());

    const HWND mine = CreateWindowExW(0, L"STATIC", L"follow switch bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                      300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    const HANDLE notepad = Start(L"notepad.exe", L"");
    HWND other = nullptr;
    if (!mine || !notepad || !Until([&] { return (other = WindowOf(notepad, false)) != nullptr; }, 20000)) {
        std::printf("follow switch: no figure (no windows to bring to the front; is there a display?)\n");
        if (notepad) TerminateProcess(notepad, 0), CloseHandle(notepad);
        return 0;
    }
    SetForegroundWindow(other);

    std::vector<double> figures;
    {
        SavedSettings saved;
        SavedSettings::Set(L"PROFILE00", L"1");
        SavedSettings::Set(L"PROFILE01", profile);
        SavedSettings::Set(L"PROGRAM01", selfName);
        SavedSettings::Set(L"ACTIVE", L"-1");

        const HANDLE process = Start(client, L"");
        const auto blocked = [&] { return simulator.Stroke(kW, 0).dropped; };
        if (process && Until([&] { return simulator.HasTable() && WindowOf(process, true); }, 20000)) {
            for (int i = 0; i < kSwitches; ++i) {
                const bool toMine = i % 2 == 0;
                const double t0 = NowMs();
                SetForegroundWindow(toMine ? mine : other);
                if (!Until([&] { return blocked() == toMine; }, 2000)) {
                    std::printf("switch %d: no table within 2 s (front: %s)\n", i,
                                GetForegroundWindow() == (toMine ? mine : other) ? "as asked" : "not as asked");
                    continue;
                }
                figures.push_back(NowMs() - t0);
            }
        }
        if (process) {
            Run(client, L" /Kill");
            WaitForSingleObject(process, 20000);
            CloseHandle(process);
        }
    }
    TerminateProcess(notepad, 0);
    CloseHandle(notepad);
    DestroyWindow(mine);
    DeleteFileW(json.c_str());
    DeleteFileW(profile.c_str());
    if (figures.empty()) {
        std::printf("follow switch: no figure (the table never followed the front)\n");
        return 0;
    }
    std::printf("follow switch, SetForegroundWindow -> new key table at the filter: median %.1f ms, p99 %.1f ms, "
                "max %.1f (%zu of %d switches; goal under 50 ms)\n",
                Percentile(figures, 0.5), Percentile(figures, 0.99), Percentile(figures, 1.0), figures.size(),
                kSwitches);
    return 0;
}
