// The time from a typed key to the key down in the focused window without any driver: A, which the
// client's keyboard hook drops and the engine answers with B through Crelink's user-mode device,
// beside D, which no binding touches, typed in turn in the same run. The clock starts when this
// program's own low-level hook sees the typed key (it is set after the client's, so it is asked
// first) and stops when the window's WM_KEYDOWN arrives. Started by nodriver_test.py --bench,
// which types the keys with xdotool into this window. Writes its figures to OUT.
//   nodriver_latency_bench COUNT OUT
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/win32/winapi.h"

namespace {

LARGE_INTEGER g_frequency;
LONGLONG g_typedA = 0, g_typedD = 0;
std::vector<double> g_remapped, g_unbound;
size_t g_count = 0;

double Us(LONGLONG from) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1e6 * static_cast<double>(now.QuadPart - from) / static_cast<double>(g_frequency.QuadPart);
}

LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION && !(k->flags & (LLKHF_INJECTED | LLKHF_UP))) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        if (k->vkCode == 'A' && !g_typedA) g_typedA = now.QuadPart;
        if (k->vkCode == 'D' && !g_typedD) g_typedD = now.QuadPart;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_KEYDOWN && !(lParam & (1 << 30))) {
        if (wParam == 'B' && g_typedA) {
            g_remapped.push_back(Us(g_typedA));
            g_typedA = 0;
        } else if (wParam == 'D' && g_typedD) {
            g_unbound.push_back(Us(g_typedD));
            g_typedD = 0;
        }
        if (g_remapped.size() >= g_count && g_unbound.size() >= g_count) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

void Report(FILE* out, const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::fprintf(out, "  %-40s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
    std::fprintf(out, "  %-40s %4zu keys: p50 %7.0f us, p99 %7.0f us, max %7.0f us\n", what, v.size(), at(0.5),
                 at(0.99), v.back());
}

double P99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(0.99 * v.size()))];
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    g_count = static_cast<size_t>(std::max(1, _wtoi(argv[1])));
    QueryPerformanceFrequency(&g_frequency);
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Tw3NoDriverLatency";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"TW3 nodriver latency", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                  100, 300, 120, nullptr, nullptr, wc.hInstance, nullptr);
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, Hook, wc.hInstance, 0);
    if (!window || !hook) return 1;
    SetForegroundWindow(window);
    SetFocus(window);
    // Ends when enough keys have arrived, or after a minute whatever came.
    SetTimer(nullptr, 0, 60000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && !msg.hwnd) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    UnhookWindowsHookEx(hook);
    DestroyWindow(window);
    FILE* out = _wfopen(argv[2], L"w");
    if (!out) return 1;
    std::fprintf(out, "no-driver mode, a typed key to the key down in the focused window (goal: the remapped "
                      "key within 1 ms of the unbound one at p99)\n");
    Report(out, "A bound to B (keyboard hook, user-mode device)", g_remapped);
    Report(out, "D unbound (passed by the hook)", g_unbound);
    std::fprintf(out, "  p99 difference: %.0f us\n", P99(g_remapped) - P99(g_unbound));
    std::fclose(out);
    return 0;
}
