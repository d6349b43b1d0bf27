// Latency from a signalled key event to the injection call it leads to, through the dispatcher;
// and, for comparison, what the cycling 15 ms group wait alone costs.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "sim/filter_sim.h"
#include "tests/bench/engine/bench_ports.h"
#include "tests/engine/engine_fakes.h"

using namespace tw3;
using namespace tw3::engine;

namespace {

void Report(const char* what, std::vector<uint64_t> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))]; };
    std::printf("%s (%s, %zu samples): median %.3f ms, p99 %.3f ms, max %.3f ms\n", what, bench::kPlatform, us.size(),
                at(0.5) / 1000.0, at(0.99) / 1000.0, us.back() / 1000.0);
}

} // namespace

int main() {
    test::FakeLibraries& fakes = test::FakeLibraries::Get();
    fakes.Reset();
    fakes.quiet = true;
    bench::PlatformEvents events;
    bench::PlatformClock clock;
    sim::FilterSimulator driver(events);
    sim::SimulatedTransport transport(driver);
    test::FakeKeyState keyState;
    test::FakeUi ui;
    std::atomic<uint64_t> sentAt{0};
    std::atomic<int> sent{0};
    fakes.onKey = [&](uint32_t, uint32_t) {
        sentAt.store(clock.NowUs());
        ++sent;
    };
    std::vector<uint64_t> latency;
    {
        Engine engine({events, clock, transport, keyState, nullptr}, ui, fakes.Tables());
        if (!engine.Runtime().CreateKeyEvents()) return 1;
        test::EditingProfile profile;
        for (int k = 0; k < kBindableKeyCount; ++k)
            profile.Bind(SlotOfCode(kBindableKeys[k]), BindingKind::RemapKey, 0x030);
        engine.ApplyRuntimeProfile(profile.View());
        engine.StartDispatcher();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::mt19937 random(3);
        for (int i = 0; i < 4000; ++i) {
            const int k = static_cast<int>(random() % kBindableKeyCount);
            for (int entry : {k, kBindableKeyCount + k}) {
                const int before = sent.load();
                const uint64_t start = clock.NowUs();
                events.SetEvent(engine.Runtime().KeyEvents()[entry]);
                while (sent.load() == before) std::this_thread::yield();
                latency.push_back(sentAt.load() - start);
            }
        }
        engine.StopDispatcher(2000);
    }
    Report("key event to SendKeyAction", latency);

    // The cycling wait over four groups with 15 ms each, signalled at random moments.
    std::vector<Handle> handles(kKeyEventCount);
    for (Handle& h : handles) h = events.CreateNamedEvent(u"");
    std::vector<uint64_t> cycling;
    std::mt19937 random(5);
    for (int i = 0; i < 60; ++i) {
        const int n = static_cast<int>(random() % kKeyEventCount);
        std::atomic<uint64_t> signalledAt{0};
        std::thread signaller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
            signalledAt.store(clock.NowUs());
            events.SetEvent(handles[n]);
        });
        const int got = WaitAnyKeyEvent(events, kKeyEventCount, handles.data());
        const uint64_t now = clock.NowUs();
        signaller.join();
        if (got == n) cycling.push_back(now - signalledAt.load());
    }
    for (Handle h : handles) events.CloseEvent(h);
    Report("cycling 15 ms group wait alone, for comparison", cycling);
    return 0;
}
