// The keyboard hook's own time per stroke, as the system's low-level hook call spends it: the
// stroke turned into the driver's terms, the table lookup and, for a bound key, the event signal.
// A profile's table with 60 keys bound, strokes over bound, blocked and unbound keys and the
// suite's own marked input. Prints figures; never fails on them.
//   hook_stroke_bench [STROKES]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/engine/win32/keyboard_hook.h"
#include "common/bytes.h"
#include "common/protocol.h"
#include "keycodes/key_tables.h"
#include "tests/engine/engine_fakes.h"

using namespace tw3;
using namespace tw3::engine;
using tw3::engine::test::EditingProfile;

int main(int argc, char** argv) {
    const int strokes = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    std::vector<HANDLE> events(kKeyEventCount);
    Handle handles[kKeyEventCount];
    for (int n = 0; n < kKeyEventCount; ++n) {
        events[n] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        handles[n] = static_cast<Handle>(reinterpret_cast<uintptr_t>(events[n]));
    }
    EditingProfile p;
    for (int k = 0; k < 60; ++k)
        p.Bind(SlotOfCode(kBindableKeys[k]), k % 3 == 0 ? BindingKind::Blocked : BindingKind::RemapKey, 0x030);
    DriverKeyTable table{};
    CompileDriverKeyTable(table, p.block.get(), handles);
    HookTable hook;
    hook.Compile(table, [](Handle h) { return h; });

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> us, signalling, quiet;
    us.reserve(strokes);
    int dropped = 0;
    for (int i = 0; i < strokes; ++i) {
        const int k = (i * 7) % kBindableKeyCount;
        const KeyCode code = kBindableKeys[k];
        KBDLLHOOKSTRUCT s{};
        s.vkCode = ClientKeyTable()[SlotOfCode(code)].virtualKey;
        s.scanCode = code & 0xFF;
        s.flags = (code & 0x100 ? LLKHF_EXTENDED : 0) | ((i / kBindableKeyCount) % 2 ? LLKHF_UP : 0);
        if (i % 10 == 9) {
            s.flags |= LLKHF_INJECTED;
            s.dwExtraInfo = kInjectedInputMark;
        }
        const bool signals =
            !(s.flags & LLKHF_INJECTED) &&
            hook.Decide(KeyStroke{static_cast<uint16_t>(code & 0xFF), static_cast<uint16_t>(DriverFlags(code, false))})
                .signal;
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        dropped += FilterHookStroke(&hook, s) ? 1 : 0;
        QueryPerformanceCounter(&b);
        const double t = 1e6 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(frequency.QuadPart);
        us.push_back(t);
        (signals ? signalling : quiet).push_back(t);
    }
    auto report = [](const char* what, std::vector<double>& v) {
        if (v.empty()) return;
        std::sort(v.begin(), v.end());
        auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
        std::printf("  %-44s %7zu strokes: p50 %6.2f us, p99 %6.2f us, p99.9 %7.2f us, max %8.1f us\n", what, v.size(),
                    at(0.5), at(0.99), at(0.999), v.back());
    };
    std::printf("keyboard hook, time per stroke (%d strokes, %d dropped; goal: p99 under 50 us)\n", strokes, dropped);
    report("all strokes", us);
    report("strokes that signal their entry's event", signalling);
    report("strokes that pass or drop without a signal", quiet);
    // What the one signal costs on this system by itself, for reading the figures above.
    std::vector<double> bare;
    for (int i = 0; i < 20000; ++i) {
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        SetEvent(events[i % kKeyEventCount]);
        QueryPerformanceCounter(&b);
        bare.push_back(1e6 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(frequency.QuadPart));
    }
    report("SetEvent alone", bare);
    for (HANDLE h : events) CloseHandle(h);
    return 0;
}
