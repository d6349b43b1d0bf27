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

#include "tests/wine/client/client_bench.h"

namespace {

using namespace tw3::bench;

// 0x11 is 17, the index in the JSON that wmain writes. Change both together, or blocked() would
// probe a key that the profile leaves alone.
constexpr uint16_t kW = 0x11; // the key the linked profile blocks
// An even number gives as many switches towards this program as away from it, 50 each way.
constexpr int kSwitches = 100;

} // namespace

int wmain() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring selfName = std::wstring(self).substr(std::wstring(self).find_last_of(L'\\') + 1);
    const std::wstring dist = DistFolder();
    const std::wstring client = DistClient("follow switch");
    if (client.empty()) return 0;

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

    ServedFilter filter(L"tw3followbench");
    if (!filter.serving) return 1;
    tw3::sim::FilterSimulator& simulator = filter.simulator;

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
