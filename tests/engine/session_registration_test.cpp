// The registration for session notifications as a client started at logon meets it: refused with
// RPC_S_INVALID_BINDING until the terminal services are up.
#include <gtest/gtest.h>

#include <future>

#include "tests/engine/engine_fakes.h"

namespace tw3::engine::test {
namespace {

using namespace std::chrono_literals;

void* const kWindow = reinterpret_cast<void*>(uintptr_t{0x77});

std::vector<uint64_t> EverySecond(uint64_t from, uint64_t to) {
    std::vector<uint64_t> times;
    for (uint64_t t = from; t <= to; t += 1000) times.push_back(t);
    return times;
}

TEST(SessionRegistration, RetriesEverySecondUntilTheServicesAreUpOrTwoMinutesHavePassed) {
    struct Case {
        const char* name;
        uint64_t readyAfterMs;
        bool refuseWhenReady;
        std::vector<uint64_t> attempts; // ms after the start
        bool registered;
    };
    std::vector<uint64_t> refusedAfterReady = {0, 1000, 1500};
    for (uint64_t t : EverySecond(2500, 120500)) refusedAfterReady.push_back(t);
    const Case cases[] = {
        {"up already", 0, false, {0}, true},
        // The ready event ends the wait at once: no need to wait for the next second.
        {"up after 3.4 s", 3400, false, {0, 1000, 2000, 3000, 3400}, true},
        {"up after a minute", 60000, false, EverySecond(0, 60000), true},
        {"never up", 1u << 30, false, EverySecond(0, 120000), false},
        // The event stays set: the retries keep to their pace instead of running flat out.
        {"ready, yet refused", 1500, true, refusedAfterReady, false},
    };
    for (const Case& c : cases) {
        FakeLibraries::Get().Reset();
        FakeClock clock;
        FakeSessionNotify port(clock);
        port.readyAfterMs = c.readyAfterMs;
        port.refuseWhenReady = c.refuseWhenReady;
        SessionRegistration registration(&port, clock);
        registration.Start(kWindow);
        // The fake's waits take no real time: the retries are over at once.
        ASSERT_TRUE(WaitFor([&] { return registration.Registered() || port.Attempts() == c.attempts; }, 10s)) << c.name;
        EXPECT_EQ(registration.Registered(), c.registered) << c.name;
        registration.End();
        EXPECT_EQ(port.Attempts(), c.attempts) << c.name;
        const auto log = FakeLibraries::Get().Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), "WTS Unregister 119"), c.registered ? 1 : 0) << c.name;
        EXPECT_EQ(log.back(), "WTS Unload") << c.name;
    }
}

// The client ends while a retry waits: the retries stop at once, nothing is registered after the
// end, and nothing is undone that was never done.
TEST(SessionRegistration, EndStopsTheRetriesThatWait) {
    FakeLibraries::Get().Reset();
    FakeClock clock;
    FakeSessionNotify port(clock);
    port.readyAfterMs = 1u << 30;
    port.holdWaits = true;
    SessionRegistration registration(&port, clock);
    registration.Start(kWindow);
    EXPECT_FALSE(registration.Registered());
    auto end = std::async(std::launch::async, [&] { registration.End(); });
    EXPECT_EQ(end.wait_for(5s), std::future_status::ready);
    end.get();
    registration.End(); // a second end changes nothing
    EXPECT_EQ(port.Attempts(), (std::vector<uint64_t>{0}));
    EXPECT_EQ(FakeLibraries::Get().Log(),
              (std::vector<std::string>{"WTS Load", "WTS Register 119: 1702", "WTS Unload"}));

    // Without the library, or without a port at all, nothing is tried and nothing undone.
    FakeLibraries::Get().Reset();
    FakeSessionNotify missing(clock);
    missing.available = false;
    SessionRegistration none(&missing, clock), noPort(nullptr, clock);
    none.Start(kWindow);
    noPort.Start(kWindow);
    none.End();
    noPort.End();
    EXPECT_EQ(FakeLibraries::Get().Log(), (std::vector<std::string>{"WTS Load: missing"}));
}

} // namespace
} // namespace tw3::engine::test
