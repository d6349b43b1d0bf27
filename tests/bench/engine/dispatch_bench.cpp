// Latency from a signalled key event to the injection call it leads to, through the dispatcher,
// against a bare wake of one thread by another through a named event measured in the same run;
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

struct Figures {
    double median, p99;
};

Figures Report(const char* what, std::vector<uint64_t> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))]; };
    std::printf("%s (%s, %zu samples): median %.3f ms, p99 %.3f ms, max %.3f ms\n", what, bench::kPlatform, us.size(),
                at(0.5) / 1000.0, at(0.99) / 1000.0, us.back() / 1000.0);
    return {static_cast<double>(at(0.5)), static_cast<double>(at(0.99))};
}

// One thread blocked on a named event, woken by another: the least a key event can cost. Each
// sample wakes the waiter once and blocks until it answers, as a key event's sample does.
class BareWake {
public:
    BareWake(EventPort& events, Clock& clock)
        : events_(events), clock_(clock), wake_(events.CreateNamedEvent(u"Tavvix_TW3_bench_bare_wake")),
          done_(events.CreateNamedEvent(u"")), waiter_([this] { Wait(); }) {}
    ~BareWake() {
        stop_.store(true);
        events_.SetEvent(wake_);
        waiter_.join();
        events_.CloseEvent(wake_);
        events_.CloseEvent(done_);
    }
    uint64_t Sample() {
        const uint64_t start = clock_.NowUs();
        events_.SetEvent(wake_);
        const Handle h[1] = {done_};
        events_.WaitAny(h, 1, kWaitForever);
        return wokenAt_.load() - start;
    }

private:
    void Wait() {
        const Handle h[1] = {wake_};
        while (events_.WaitAny(h, 1, kWaitForever) == 0 && !stop_.load()) {
            wokenAt_.store(clock_.NowUs());
            events_.SetEvent(done_);
        }
    }
    EventPort& events_;
    Clock& clock_;
    const Handle wake_, done_;
    std::atomic<uint64_t> wokenAt_{0};
    std::atomic<bool> stop_{false};
    std::thread waiter_;
};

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
    const Handle sent = events.CreateNamedEvent(u"");
    fakes.onKey = [&](uint32_t, uint32_t) {
        sentAt.store(clock.NowUs());
        events.SetEvent(sent);
    };
    std::vector<uint64_t> latency, bare;
    {
        BareWake wake(events, clock);
        Engine engine({events, clock, transport, keyState, nullptr}, ui, fakes.Tables());
        if (!engine.Runtime().CreateKeyEvents()) return 1;
        test::EditingProfile profile;
        for (int k = 0; k < kBindableKeyCount; ++k)
            profile.Bind(SlotOfCode(kBindableKeys[k]), BindingKind::RemapKey, 0x030);
        engine.ApplyRuntimeProfile(profile.View());
        engine.StartDispatcher();
        if (!engine.WaitUntilDispatching(5000)) return 1;
        std::mt19937 random(3);
        for (int i = 0; i < 4000; ++i) {
            const int k = static_cast<int>(random() % kBindableKeyCount);
            // Key events and bare wakes take turns, so both see the same load on the machine.
            for (int entry : {k, kBindableKeyCount + k}) {
                const uint64_t start = clock.NowUs();
                events.SetEvent(engine.Runtime().KeyEvents()[entry]);
                const Handle h[1] = {sent};
                if (events.WaitAny(h, 1, kWaitForever) != 0) return 1;
                latency.push_back(sentAt.load() - start);
                bare.push_back(wake.Sample());
            }
        }
        engine.StopDispatcher(2000);
    }
    const Figures dispatch = Report("key event to the action it leads to", latency);
    events.CloseEvent(sent);
    const Figures wakeFigures = Report("bare named-event wake, thread to thread", bare);
    std::printf("ratio key event to action / bare wake (%s): median %.2f, p99 %.2f\n", bench::kPlatform,
                dispatch.median / std::max(wakeFigures.median, 1.0), dispatch.p99 / std::max(wakeFigures.p99, 1.0));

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
        const int got = test::WaitAnyKeyEvent(events, kKeyEventCount, handles.data());
        const uint64_t now = clock.NowUs();
        signaller.join();
        if (got == n) cycling.push_back(now - signalledAt.load());
    }
    for (Handle h : handles) events.CloseEvent(h);
    Report("cycling 15 ms group wait alone, for comparison", cycling);
    return 0;
}
