#include <gtest/gtest.h>

#include <algorithm>

#include "tests/engine/engine_fakes.h"

namespace tw3::engine::test {
namespace {

constexpr TrayState kPlaying = TrayState::Playing, kIdle = TrayState::Idle;

MacroEvent Step(uint32_t delay, KeyCode code, uint16_t action) { return MacroEvent{delay, code, action}; }

struct PlayerFixture : ::testing::Test {
    PlayerFixture() { f.engine->Link().Open(); }
    void Apply() { ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1); }
    // Times (virtual ms since the pass began) at which each key step went out.
    std::vector<std::pair<uint64_t, std::string>> Play() {
        std::vector<std::pair<uint64_t, std::string>> sent;
        const uint64_t start = f.clock.now.load();
        FakeLibraries::Get().onKey = [&](uint32_t code, uint32_t release) {
            sent.push_back({(f.clock.now.load() - start) / 1000, Hex(code) + (release ? " up" : " down")});
        };
        f.engine->Player().Pass();
        FakeLibraries::Get().onKey = nullptr;
        return sent;
    }
    EngineFixture f;
    EditingProfile p;
};

TEST_F(PlayerFixture, DelaysRoundUpToFifteenAndRequestsPlayInTurn) {
    p.AddMacro(4, {Step(1, 0x01E, 0), Step(16, 0x01E, 1), Step(0, 0x030, 0), Step(45, 0x030, 1)});
    Apply();
    for (int i = 0; i < 3; ++i) f.engine->Player().Queue(4, true);
    const auto sent = Play();
    std::vector<std::pair<uint64_t, std::string>> expected;
    for (uint64_t base : {0, 90, 180})
        for (auto [at, what] : std::vector<std::pair<uint64_t, std::string>>{
                 {15, "0x1E down"}, {45, "0x1E up"}, {45, "0x30 down"}, {90, "0x30 up"}})
            expected.push_back({base + at, what});
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(f.ui.TrayStates(), (std::vector<TrayState>{kPlaying, kPlaying, kPlaying, kIdle}));
    EXPECT_FALSE(f.engine->Player().IsPlaying());
    EXPECT_EQ(f.clock.precise, 0);
}

TEST_F(PlayerFixture, SkipsMissingMovedAndEmptyMacros) {
    p.AddMacro(1, {});
    p.AddMacro(2, {Step(0, 0x01E, 0), Step(0, 0x01E, 1)});
    Apply();
    f.engine->Player().Queue(1, true); // no steps: icon shown, nothing sent
    f.engine->Player().Queue(9, true); // missing
    f.engine->Player().Queue(2, true); // at index 1 when queued ...
    p.macros.erase(p.macros.begin());
    Apply(); // ... and at index 0 after this apply: skipped
    EXPECT_TRUE(Play().empty());
    EXPECT_EQ(f.ui.TrayStates(), (std::vector<TrayState>{kPlaying, kPlaying, kPlaying, kIdle}));
    EXPECT_EQ(f.engine->Player().QueuedRequests(), 0u);
}

TEST_F(PlayerFixture, LinkClosedDiscardsRequests) {
    EngineFixture closed;
    closed.transport.present = false;
    EditingProfile q;
    q.AddMacro(1, {Step(0, 0x01E, 0)});
    ASSERT_EQ(closed.engine->ApplyRuntimeProfile(q.View()), 1);
    closed.engine->Player().Queue(1, true);
    closed.engine->Player().Pass();
    EXPECT_TRUE(FakeLibraries::Get().Log().empty());
    EXPECT_EQ(closed.engine->Player().QueuedRequests(), 0u);
}

// The window thread tries a profile switch held off by playback again when the tray report says
// playing has ended, and asks IsPlaying then: by that report the player is no longer playing.
TEST_F(PlayerFixture, PlayingHasEndedWhenTheRestStateIsReported) {
    p.AddMacro(1, {Step(0, 0x01E, 0), Step(0, 0x01E, 1)});
    Apply();
    std::vector<std::pair<TrayState, bool>> seen;
    f.ui.onTrayState = [&](TrayState state) { seen.push_back({state, f.engine->Player().IsPlaying()}); };
    f.engine->Player().Queue(1, true);
    f.engine->Player().Queue(1, true);
    f.engine->Player().Pass();
    EXPECT_EQ(seen, (std::vector<std::pair<TrayState, bool>>{{kPlaying, true}, {kPlaying, true}, {kIdle, false}}));
}

// A stop drops every request queued before it, also one that the idle player has not reached
// yet, and keeps what is queued after it. Nothing played, so no key is swept up.
TEST_F(PlayerFixture, AStopDropsTheRequestsQueuedBeforeIt) {
    p.AddMacro(1, {Step(0, 0x01E, 0), Step(0, 0x01E, 1)});
    p.AddMacro(2, {Step(0, 0x030, 0), Step(0, 0x030, 1)});
    Apply();
    f.keyState.down = {0x10};
    f.engine->Player().Queue(1, true);
    f.engine->Player().Queue(1, true);
    EXPECT_TRUE(f.engine->Player().Stop());
    EXPECT_EQ(f.engine->Player().QueuedRequests(), 0u);
    f.engine->Player().Queue(2, true);
    EXPECT_EQ(Play(), (std::vector<std::pair<uint64_t, std::string>>{{0, "0x30 down"}, {0, "0x30 up"}}));
    const auto log = FakeLibraries::Get().Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "KeyUp 0x10 1"), 0);
}

// A step that returns late (a program start, a message to a window slow to answer) never eats the
// delays after it: each later step waits its own delay from the return of the one before, so a
// press and its release keep their hold. Here every step takes 200 ms.
TEST_F(PlayerFixture, ASlowStepKeepsTheDelaysAfterIt) {
    p.AddMacro(1, {Step(0, 0x01E, 0), Step(100, 0x01E, 1), Step(16, 0x030, 0), Step(0, 0x030, 1)});
    Apply();
    f.engine->Player().Queue(1, true);
    std::vector<uint64_t> at;
    const uint64_t start = f.clock.now.load();
    FakeLibraries::Get().onKey = [&](uint32_t, uint32_t) {
        at.push_back((f.clock.now.load() - start) / 1000);
        f.clock.now += 200000;
    };
    f.engine->Player().Pass();
    FakeLibraries::Get().onKey = nullptr;
    EXPECT_EQ(at, (std::vector<uint64_t>{0, 305, 535, 735}));
}

// Long macros keep to the schedule: time lost in a step, up to a millisecond (here every
// injection takes that long), is taken off the next delay instead of being added up. A wake-up
// that comes late (here 6 ms, once, with injections of 0.2 ms) is made up too, but never by
// starting a step more than a millisecond sooner than its delay after the step before returned.
TEST_F(PlayerFixture, ScheduleDoesNotDrift) {
    std::vector<MacroEvent> steps;
    for (int i = 0; i < kMacroStepsMax; ++i) steps.push_back(Step(16, 0x01E, static_cast<uint16_t>(i % 2)));
    p.AddMacro(1, steps);
    Apply();
    for (const bool lateWakeUp : {false, true}) {
        SCOPED_TRACE(lateWakeUp ? "a wake-up 6 ms late" : "on time");
        const uint64_t injection = lateWakeUp ? 200 : 1000;
        f.engine->Player().Queue(1, true);
        const uint64_t start = f.clock.now.load();
        std::vector<uint64_t> sent;
        f.clock.afterSleep = [&](uint64_t) {
            if (lateWakeUp && sent.size() == 10 && f.clock.sleeps % 2 == 0) f.clock.now += 6000;
        };
        FakeLibraries::Get().onKey = [&](uint32_t, uint32_t) {
            sent.push_back(f.clock.now.load() - start);
            f.clock.now += injection;
        };
        f.engine->Player().Pass();
        f.clock.afterSleep = nullptr;
        ASSERT_EQ(sent.size(), size_t{kMacroStepsMax});
        EXPECT_EQ(sent.back(), 576u * 30 * 1000);
        uint64_t shortest = ~0ull;
        for (size_t i = 1; i < sent.size(); ++i) shortest = std::min(shortest, sent[i] - (sent[i - 1] + injection));
        EXPECT_GE(shortest, 29000u);
    }
}

} // namespace
} // namespace tw3::engine::test
