// The time from a simulated stroke to the key arriving in the focused window, for a key the client
// remaps (A bound to B: the driver's event, the dispatcher, OndraDll, Crelink, the minidriver core,
// SendInput) beside an unbound key that the simulated driver passes straight on (SendInput), in
// the same run. Started by e2e_test.py --bench with the suite running; strokes go to the filter
// simulator's control pipe that TW3_FILTER_CONTROL names. Prints figures; never fails on them.
//   e2e_latency_bench [COUNT]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/win32/owners.h"
#include "common/win32/winapi.h"

namespace {

struct Key {
    const char* name;
    unsigned make;
    UINT vk; // what arrives
};

class Bench {
public:
    bool Open() {
        wchar_t pipe[256];
        const DWORD n = GetEnvironmentVariableW(L"TW3_FILTER_CONTROL", pipe, 256);
        if (n == 0 || n >= 256) return false;
        for (int attempt = 0; attempt < 5 && !pipe_; ++attempt) {
            pipe_ = tw3::win32::UniqueFile(
                CreateFileW(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            if (!pipe_ && GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(pipe, 2000);
        }
        if (!pipe_) return false;
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Tw3LatencyBench";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"TW3 latency", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                                  120, nullptr, nullptr, wc.hInstance, nullptr);
        if (!window_) return false;
        SetForegroundWindow(window_);
        SetFocus(window_);
        QueryPerformanceFrequency(&frequency_);
        return true;
    }
    ~Bench() {
        if (window_) DestroyWindow(window_);
    }

    // Microseconds from the stroke's command to the key message; negative when it never came.
    // The simulator's answer is read once the key has arrived: a remapped stroke answers with
    // more bytes than a passed one, and reading them is no part of the road a key takes.
    double Stroke(const Key& key, bool release) {
        char line[48];
        std::snprintf(line, sizeof line, "stroke %u %u\n", key.make, release ? 1u : 0u);
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        DWORD put = 0;
        if (!WriteFile(pipe_.Get(), line, static_cast<DWORD>(std::char_traits<char>::length(line)), &put, nullptr))
            return -1;
        const double us = AwaitKey(key, release, start);
        return ReadAnswer() ? us : -1;
    }

private:
    double AwaitKey(const Key& key, bool release, const LARGE_INTEGER& start) {
        const UINT want = release ? WM_KEYUP : WM_KEYDOWN;
        const DWORD deadline = GetTickCount() + 2000;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == want && msg.wParam == key.vk) {
                    LARGE_INTEGER now;
                    QueryPerformanceCounter(&now);
                    return 1e6 * static_cast<double>(now.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency_.QuadPart);
                }
                DispatchMessageW(&msg);
            }
            const DWORD now = GetTickCount();
            if (static_cast<LONG>(deadline - now) <= 0) return -1;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
        }
    }

    // The answer line, read in as few calls as the pipe hands it over in.
    bool ReadAnswer() {
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(pipe_.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
            if (std::memchr(buffer, '\n', got)) return true;
        return false;
    }

    tw3::win32::UniqueFile pipe_;
    HWND window_ = nullptr;
    LARGE_INTEGER frequency_{};
};

struct Figures {
    double median = 0, p99 = 0;
    bool any = false;
};

Figures Report(const char* what, std::vector<double> us, int lost) {
    if (us.empty()) {
        std::printf("%-44s no key arrived (%d lost)\n", what, lost);
        return {};
    }
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * us.size()))]; };
    std::printf("%-44s median %7.1f us  p99 %7.1f us  max %7.1f us  (%zu strokes, %d lost)\n", what, at(0.5), at(0.99),
                us.back(), us.size(), lost);
    return {at(0.5), at(0.99), true};
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    Bench bench;
    if (!bench.Open()) {
        std::printf("latency bench: the filter simulator's control pipe is not there\n");
        return 0;
    }
    const Key remapped{"A bound to B", 0x1E, 'B'}, unbound{"D, unbound", 0x20, 'D'};
    std::vector<double> remap, pass;
    int remapLost = 0, passLost = 0;
    for (int i = 0; i < count; ++i) {
        // Alternated, so both meet the same load on the machine.
        for (const Key* key : {&remapped, &unbound}) {
            const double down = bench.Stroke(*key, false);
            bench.Stroke(*key, true);
            auto& into = key == &remapped ? remap : pass;
            if (down >= 0) into.push_back(down);
            else ++(key == &remapped ? remapLost : passLost);
        }
    }
    const Figures r = Report("stroke to key down, remapped (A -> B):", remap, remapLost);
    const Figures p = Report("stroke to key down, passed through (D):", pass, passLost);
    if (r.any && p.any)
        std::printf("%-44s median %7.1f us  p99 %7.1f us  (goal: under 150 us at p99)\n",
                    "remapped minus passed through:", r.median - p.median, r.p99 - p.p99);
    return 0;
}
