// The filter simulator behind the pipe framing, with the engine's link and dispatcher on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/bytes.h"
#include "common/protocol.h"
#include "sim/filter_sim.h"
#include "tests/engine/engine_fakes.h"

namespace tw3::engine::test {
namespace {

using namespace std::chrono_literals;

// Tests the simulated keyboard filter at three levels: single requests, raw pipe frames, and a
// whole engine running on top of it. Ask hands a decoded request straight to Serve, while the
// frame test feeds encoded bytes through ServeFrames. The engine test connects through
// SimulatedTransport and shares one InProcessEvents with the simulator, so the event a stroke
// signals is the one the dispatcher waits on. Each command needs its own prefix just before it,
// and strokes have an effect only once a table has been applied.
PipeAnswer Ask(sim::FilterSimulator& s, uint32_t code, std::vector<uint8_t> in, uint32_t outCapacity = 0) {
    PipeRequest r;
    r.code = code;
    r.in = std::move(in);
    r.outCapacity = outCapacity;
    return s.Serve(r);
}

// Returns a fresh copy, so a test can alter its bytes without touching the shared constant.
std::vector<uint8_t> Prefix() { return std::vector<uint8_t>(kCommandPrefix, kCommandPrefix + 16); }

TEST(FilterSimulator, TakesACommandOnlyRightAfterThePrefix) {
    InProcessEvents events;
    sim::FilterSimulator s(events);
    const std::vector<uint8_t> table(4992, 0);
    EXPECT_FALSE(Ask(s, kIoctlSetKeyTable, table).ok);
    EXPECT_TRUE(Ask(s, kIoctlCommandPrefix, Prefix()).ok);
    EXPECT_TRUE(Ask(s, kIoctlSetKeyTable, table).ok);
    EXPECT_FALSE(Ask(s, kIoctlSetKeyTable, table).ok); // the prefix is used up
    std::vector<uint8_t> wrong = Prefix();
    // Flips one bit in the last of the 16 bytes, which a comparison that stopped early would miss.
    wrong[15] ^= 1;
    EXPECT_FALSE(Ask(s, kIoctlCommandPrefix, wrong).ok);
    EXPECT_FALSE(Ask(s, kIoctlSetKeyTable, table).ok);
    EXPECT_TRUE(Ask(s, kIoctlCommandPrefix, Prefix()).ok);
    EXPECT_FALSE(Ask(s, kIoctlSetKeyTable, std::vector<uint8_t>(100)).ok); // a table of the wrong size
    // Sends the prefix again, so the query does not depend on whether the refused table used up
    // the last one.
    Ask(s, kIoctlCommandPrefix, Prefix());
    const PipeAnswer state = Ask(s, kIoctlAttachQuery, std::vector<uint8_t>(8), 4);
    EXPECT_TRUE(state.ok);
    ASSERT_EQ(state.out.size(), 4u);
    EXPECT_EQ(ReadLe32(state.out.data()), 1u);
}

TEST(FilterSimulator, MalformedFramesEndTheConnection) {
    InProcessEvents events;
    sim::FilterSimulator s(events);
    struct Case {
        std::vector<uint8_t> bytes;
        size_t answers;
    };
    std::vector<uint8_t> good = EncodePipeRequest(kIoctlCommandPrefix, kCommandPrefix, 16, 0);
    std::vector<uint8_t> huge = EncodePipeRequest(kIoctlSetKeyTable, nullptr, 0, 0);
    WriteLe32(&huge[4], 0x7FFFFFFF); // claims 2 GiB of input
    std::vector<uint8_t> greedy = EncodePipeRequest(kIoctlAttachQuery, nullptr, 0, 0);
    // Asks for 16 MiB of output; like the oversized input, the frame is dropped without an answer.
    WriteLe32(&greedy[8], 0x01000000);
    std::vector<uint8_t> cut(good.begin(), good.begin() + 20);
    std::vector<uint8_t> twice = good;
    twice.insert(twice.end(), good.begin(), good.end());
    const Case cases[] = {{good, 1}, {twice, 2}, {huge, 0}, {greedy, 0}, {cut, 0}, {{}, 0}};
    for (const Case& c : cases) {
        size_t at = 0, answers = 0;
        sim::ServeFrames(
            s,
            [&](void* b, size_t n) {
                // All or nothing, like a pipe that closes in mid-frame: too few bytes left reads
                // as the end of the connection. `at` never passes the size, so the subtraction
                // cannot wrap.
                if (c.bytes.size() - at < n) return false;
                std::memcpy(b, c.bytes.data() + at, n);
                at += n;
                return true;
            },
            [&](const void*, size_t) {
                // Counts writes, so the expected numbers hold as long as each answer goes out in
                // one write.
                ++answers;
                return true;
            });
        EXPECT_EQ(answers, c.answers);
    }
}

TEST(FilterSimulator, EngineOnTheSimulatedDriver) {
    FakeLibraries::Get().Reset();
    SteadyClock clock;
    InProcessEvents events;
    sim::FilterSimulator driver(events);
    sim::SimulatedTransport transport(driver);
    FakeKeyState keyState;
    FakeUi ui;
    Engine engine({events, clock, transport, keyState, nullptr}, ui, FakeLibraries::Get().Tables());
    // The events must exist before the profile is applied, because the table sent to the driver
    // carries their handles.
    ASSERT_TRUE(engine.Runtime().CreateKeyEvents());
    EditingProfile p;
    p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x171); // A: left button
    p.Bind(SlotOfCode(0x11D), BindingKind::RemapKey, 0x02A); // right Ctrl: Shift
    p.Bind(SlotOfCode(0x030), BindingKind::Blocked);         // B
    ASSERT_EQ(engine.ApplyRuntimeProfile(p.View()), 1);
    ASSERT_TRUE(driver.HasTable());
    engine.StartDispatcher();
    ASSERT_TRUE(engine.WaitUntilDispatching(5000));

    // The second argument holds the stroke's flags: 0 is a press, 1 a release and 2 a press with
    // the extended prefix. `signalled` is the event index, here 0 for the press of A and
    // kBindableKeyCount + 0 for its release.
    EXPECT_EQ(driver.Stroke(0x1E, 0).signalled, 0);
    EXPECT_TRUE(WaitFor([] { return FakeLibraries::Get().Buttons().size() == 1; }));
    EXPECT_EQ(driver.Stroke(0x1E, 1).signalled, kBindableKeyCount);
    EXPECT_TRUE(WaitFor([] { return FakeLibraries::Get().Buttons().empty(); }));
    // Scan code 0x1D with the extended flag is key 0x11D, the right Ctrl. It is not released, so
    // Shift is still down when the session locks.
    EXPECT_TRUE(driver.Stroke(0x1D, 2).dropped);
    EXPECT_TRUE(WaitFor([] { return FakeLibraries::Get().Pressed().count(0x02A) == 1; }));
    const auto left = driver.Stroke(0x1D, 0); // the left Ctrl is not bound: passed, nothing signalled
    EXPECT_FALSE(left.dropped);
    EXPECT_EQ(left.signalled, -1);
    // A blocked key's release is dropped as well, and -1 shows that no event was signalled for it.
    const auto blocked = driver.Stroke(0x30, 1);
    EXPECT_TRUE(blocked.dropped);
    EXPECT_EQ(blocked.signalled, -1);

    engine.OnSessionChange(kSessionLock); // withdrawn: the driver passes everything
    EXPECT_FALSE(driver.HasTable());
    // Checked without waiting: the keys have to be up by the time OnSessionChange returns.
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
    EXPECT_FALSE(driver.Stroke(0x1E, 0).dropped);
    engine.OnSessionChange(kSessionUnlock);
    EXPECT_TRUE(driver.HasTable());
    EXPECT_TRUE(engine.StopDispatcher(2000));
}

} // namespace
} // namespace tw3::engine::test
