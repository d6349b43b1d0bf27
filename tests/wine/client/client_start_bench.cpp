// Start-up figure of the client: from creating its process to the first key table that the
// simulated filter driver (served in this process) receives, median of 20 starts; and from its
// WinMain to that table and to the window set up in the tray, WinMain's moment being when its single-instance mutex
// appears (the first object WinMain makes, after the fault guard, paths and arguments). Each start is ended with
// "/Kill". Needs a display; without one it prints no figure.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/wine/client/client_bench.h"

namespace {

// The client's single-instance mutex.
const wchar_t* const kMutexName = tw3::AsWide(tw3::kInstanceMutexName);

using tw3::bench::NowMs;

HANDLE Start(const std::wstring& exe, const wchar_t* arguments) {
    std::wstring line = L"\"" + exe + L"\"" + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

struct Find {
    DWORD process;
    bool found;
};

BOOL CALLBACK Tagged(HWND window, LPARAM data) {
    auto& f = *reinterpret_cast<Find*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == f.process && GetWindowLongPtrW(window, GWLP_USERDATA) == 0x4D41494E) f.found = true;
    return !f.found;
}

// The client is in the tray: its window carries the tag and has hidden itself after its
// deferred initialisation (a kill before that would race the start-up).
bool InTray(HANDLE process) {
    Find f{GetProcessId(process), false};
    EnumWindows(Tagged, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

} // namespace

int wmain() {
    const std::wstring client = tw3::bench::DistClient("client start");
    if (client.empty()) return 0;
    tw3::bench::ServedFilter filter(L"tw3startbench");
    if (!filter.serving) return 1;
    tw3::sim::FilterSimulator& simulator = filter.simulator;

    std::vector<double> figures, fromWinMain, toTray;
    for (int run = 0; run < 20; ++run) {
        const double t0 = NowMs();
        const HANDLE process = Start(client, L"");
        if (!process) break;
        // Looked for without a pause: the moment is wanted to well under a millisecond.
        double winMain = 0;
        while (NowMs() - t0 < 10000 && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            if (const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kMutexName)) {
                winMain = NowMs();
                CloseHandle(mutex);
                break;
            }
        }
        bool got = false;
        while (!(got = simulator.HasTable()) && NowMs() - t0 < 10000 && WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
            Sleep(1);
        if (got) figures.push_back(NowMs() - t0);
        if (got && winMain > 0) fromWinMain.push_back(NowMs() - winMain);
        std::printf("run %d: %s %.1f ms\n", run, got ? "table" : "none", NowMs() - t0);
        std::fflush(stdout);
        while (got && !InTray(process) && NowMs() - t0 < 10000) Sleep(1);
        if (got && winMain > 0 && InTray(process)) toTray.push_back(NowMs() - winMain);
        if (const HANDLE kill = Start(client, L" /Kill")) {
            WaitForSingleObject(kill, 20000);
            CloseHandle(kill);
        }
        WaitForSingleObject(process, 20000);
        CloseHandle(process);
        if (!got) break; // no display, or the client could not start: no figure
        while (simulator.HasTable() && NowMs() - t0 < 30000) Sleep(1);
    }
    if (figures.empty()) {
        std::printf("client start: no figure (the client did not hand over a table; is there a display?)\n");
        return 0;
    }
    std::sort(figures.begin(), figures.end());
    std::printf("client start, process created -> first key table at the filter: median %.1f ms, min %.1f, max %.1f "
                "(%zu starts; goal under 500 ms)\n",
                figures[figures.size() / 2], figures.front(), figures.back(), figures.size());
    if (!fromWinMain.empty()) {
        std::sort(fromWinMain.begin(), fromWinMain.end());
        std::printf("client start, WinMain -> first key table at the filter: median %.1f ms, min %.1f, max %.1f "
                    "(%zu starts; goal under 100 ms)\n",
                    fromWinMain[fromWinMain.size() / 2], fromWinMain.front(), fromWinMain.back(), fromWinMain.size());
    }
    if (!toTray.empty()) {
        std::sort(toTray.begin(), toTray.end());
        std::printf("client start, WinMain -> window set up and hidden in the tray: median %.1f ms, min %.1f, max %.1f "
                    "(%zu starts)\n",
                    toTray[toTray.size() / 2], toTray.front(), toTray.back(), toTray.size());
    }
    return 0;
}
