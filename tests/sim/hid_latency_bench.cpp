// How long an injected key takes to become real input under Wine: from OndraDll's call (a keyboard
// report through the simulated Crelink.dll, the hosted minidriver core and its class reader) to a
// low-level keyboard hook, beside the same figure for a plain SendInput of the same key.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol.h"
#include "common/win32/winapi.h"
#include "tests/common/win32/test_files.h"

namespace {

constexpr int kStrokes = 1000;
constexpr DWORD kKey = 'K';

HANDLE gSeen = nullptr; // set by the hook for each press and release of kKey
// Written by the hook before it sets gSeen and read only after a wait on gSeen has succeeded, so
// the event orders the two threads' accesses.
LONGLONG gSeenAt = 0;

// The time is taken before the event is set, so waking the measuring thread does not count towards
// the latency. Every event is handed on to the next hook, whether it was the key looked for or
// not.
LRESULT CALLBACK OnKey(int code, WPARAM wParam, LPARAM lParam) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION && k->vkCode == kKey) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        gSeenAt = now.QuadPart;
        SetEvent(gSeen);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Converts counter ticks: at 10 MHz, 25 ticks are 2.5 microseconds.
double Microseconds(LONGLONG ticks) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1e6 * static_cast<double>(ticks) / static_cast<double>(f.QuadPart);
}

// Press and release kKey kStrokes times with `send(release)`; the press latencies, sorted.
std::vector<double> Measure(const std::function<void(bool)>& send) {
    std::vector<double> out;
    for (int i = 0; i < kStrokes; ++i) {
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        send(false);
        // A stroke not seen within five seconds ends the run, and the result then holds fewer than
        // kStrokes samples.
        if (WaitForSingleObject(gSeen, 5000) != WAIT_OBJECT_0) break;
        out.push_back(Microseconds(gSeenAt - start.QuadPart));
        send(true);
        // The release is waited for but not recorded. Left unawaited, its signal could satisfy the
        // wait for the next press.
        if (WaitForSingleObject(gSeen, 5000) != WAIT_OBJECT_0) break;
    }
    std::sort(out.begin(), out.end());
    return out;
}

void Print(const char* what, const std::vector<double>& v) {
    if (v.empty()) {
        std::printf("%-44s no stroke arrived\n", what);
        return;
    }
    // Needs sorted input, as Measure returns it. With 1000 samples the median is element 500 and
    // p99 element 990.
    std::printf("%-44s %4zu strokes  median %7.1f us  p99 %7.1f us  max %7.1f us\n", what, v.size(), v[v.size() / 2],
                v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back());
}

} // namespace

int main() {
    using Fn1 = int32_t(__stdcall*)(uint32_t);
    using Fn3 = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t);
    HMODULE dll = LoadLibraryW((tw3::test::ModuleFolder() + L"sim_hid\\OndraDll.dll").c_str());
    if (!dll) {
        std::printf("sim_hid_latency_bench: OndraDll.dll not found beside the benchmark\n");
        // A missing library ends the program with 0, so the benchmark counts as skipped and not as
        // failed.
        return 0;
    }
    auto init = reinterpret_cast<Fn1>(reinterpret_cast<void*>(GetProcAddress(dll, "Init")));
    auto send = reinterpret_cast<Fn3>(reinterpret_cast<void*>(GetProcAddress(dll, "VKSendWinMakeCodeSingle_KB")));
    if (!init || !send || init(tw3::kInjectionAccessConstant) != 1) {
        std::printf("sim_hid_latency_bench: the injection library did not start\n");
        return 0;
    }

    // Auto-reset, so each successful wait uses up one hook event.
    gSeen = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD hookThread = 0;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Windows calls a low-level hook on the thread that installed it, while that thread fetches
    // messages. The main thread blocks in Measure, so the hook needs a thread with its own loop.
    std::thread hooks([&] {
        MSG msg;
        // Creates this thread's message queue before ready is set; otherwise the WM_QUIT posted at
        // the end could find no queue.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        hookThread = GetCurrentThreadId();
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, OnKey, GetModuleHandleW(nullptr), 0);
        SetEvent(ready);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        if (hook) UnhookWindowsHookEx(hook);
    });
    // After this wait hookThread is filled in and the attempt to install the hook is over, so no
    // stroke is sent too early.
    WaitForSingleObject(ready, INFINITE);

    const uint32_t code = 0x025; // K
    Print("OndraDll -> simulated device -> hook", Measure([&](bool release) { send(0, code, release ? 1 : 0); }));
    Print("SendInput -> hook (the same key, direct)", Measure([](bool release) {
              INPUT in{};
              in.type = INPUT_KEYBOARD;
              // Without KEYEVENTF_SCANCODE the key is chosen by wVk, which is also what the hook
              // compares.
              in.ki.wVk = static_cast<WORD>(kKey);
              in.ki.wScan = 0x25;
              in.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
              SendInput(1, &in, sizeof in);
          }));

    // WM_QUIT makes GetMessageW return 0, so the thread leaves its loop, removes the hook and can
    // be joined. The join must come before main returns, as the thread uses main's locals by
    // reference.
    PostThreadMessageW(hookThread, WM_QUIT, 0, 0);
    hooks.join();
    return 0;
}
