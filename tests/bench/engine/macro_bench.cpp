// Timing of a macro of 576 steps of 16 ms (played as 30 ms each): when each step goes out
// against its schedule, and when the macro ends against 576 x 30 ms.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/bench/engine/bench_ports.h"
#include "tests/engine/engine_fakes.h"

using namespace tw3;
using namespace tw3::engine;

// Plays one macro through an engine whose transport, key state and UI are fakes but whose clock
// and events are the platform's own. The key callback stamps each step as it goes out, and the
// stamps are compared with the schedule once Pass() has returned, so the arithmetic costs the
// playback nothing.
int main() {
    test::FakeLibraries& fakes = test::FakeLibraries::Get();
    fakes.Reset();
    fakes.quiet = true;
    bench::PlatformEvents events;
    bench::PlatformClock clock;
    test::FakeTransport transport;
    test::FakeKeyState keyState;
    test::FakeUi ui;
    std::vector<uint64_t> times;
    // Reserved up front so that no push_back in the callback reallocates and delays a later step.
    times.reserve(kMacroStepsMax);
    std::atomic<int> steps{0};
    fakes.onKey = [&](uint32_t, uint32_t) {
        times.push_back(clock.NowUs());
        ++steps;
    };
    Engine engine({events, clock, transport, keyState, nullptr}, ui, fakes.Tables());
    test::EditingProfile profile;
    std::vector<MacroEvent> macro;
    for (int i = 0; i < kMacroStepsMax; ++i) macro.push_back({16, 0x01E, static_cast<uint16_t>(i % 2)});
    profile.AddMacro(1, macro);
    engine.ApplyRuntimeProfile(profile.View());
    engine.Link().Open();
    engine.Player().Queue(1, true);
    const uint64_t start = clock.NowUs();
    engine.Player().Pass();
    if (times.size() != kMacroStepsMax) return 1;
    std::vector<int64_t> errors;
    // Step i is due 30 ms x (i + 1) after start: step 0 stamped at 30,120 us gives an error of
    // 120. The subtraction is signed because an early step gives a negative error.
    for (int i = 0; i < kMacroStepsMax; ++i)
        errors.push_back(static_cast<int64_t>(times[i] - start) - static_cast<int64_t>(30000) * (i + 1));
    const int64_t end = errors.back();
    std::vector<int64_t> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    // The larger deviation either way: errors from -200 to 120 give 200.
    const int64_t worst = std::max(-sorted.front(), sorted.back());
    std::printf("macro of 576 x 16 ms steps (%s): ends %.3f ms after 576 x 30 ms (%.3f s); step error median %.3f ms, "
                "worst %.3f ms\n",
                bench::kPlatform, end / 1000.0, 576 * 0.030, sorted[sorted.size() / 2] / 1000.0, worst / 1000.0);
    return 0;
}
