// The engine's threads on in-process events and real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "common/bytes.h"
#include "common/protocol.h"
#include "tests/engine/engine_fakes.h"

namespace tw3::engine::test {
namespace {

using namespace std::chrono_literals;

TEST(LinkThreads, ConcurrentOpenersOpenOnceAndInitialiseOnce) {
    EngineFixture f(true);
    f.transport.present = false;
    std::vector<std::thread> threads;
    std::atomic<int> opened{0}, refused{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (bool first = true; !f.engine->Link().Open(); first = false) {
                if (first) ++refused;
                std::this_thread::yield();
            }
            EXPECT_EQ(f.engine->Link().KeyboardHandle(), 0x1111u); // handles are there once the link is
            ++opened;
        });
    ASSERT_TRUE(WaitFor([&] { return refused.load() == 8; })); // every opener has been refused once
    f.transport.present = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(opened.load(), 8);
    EXPECT_EQ(f.transport.opens.load(), 1);
    EXPECT_EQ(FakeLibraries::Get().injectionInit.load(), 1);
    EXPECT_EQ(FakeLibraries::Get().Log().front(), "Init 0x54573341");
    f.engine->Link().Close();
    f.engine->Link().Close();
    EXPECT_EQ(f.transport.closes.load(), 1);
    EXPECT_FALSE(f.engine->Link().IsOpen());
}

TEST(LinkThreads, AttachWatcherReportsTheDeviceState) {
    EngineFixture f(true);
    f.engine->StartAttachWatcher();
    // Round its loop at least once (100 ms in 15 ms sleeps), it still waits for the window's
    // deferred initialisation.
    ASSERT_TRUE(WaitFor([&] { return f.steady.sleeps.load() >= 8; }));
    EXPECT_TRUE(f.transport.Commands().empty());
    f.transport.attachState = 0;
    f.engine->SetReady(true);
    ASSERT_TRUE(WaitFor([&] { return f.ui.TrayStates().size() == 1; }));
    EXPECT_EQ(f.ui.TrayStates().back(), TrayState::Idle);
    const auto commands = f.transport.Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].code, kIoctlAttachQuery);
    const Handle attach = f.events.Find(AttachEventName());
    ASSERT_NE(attach, 0u);
    EXPECT_EQ(ReadLe64(commands[0].in.data()), SignExtendHandle(attach));

    f.transport.attachState = 1;
    f.events.SetEvent(attach);
    ASSERT_TRUE(WaitFor([&] { return f.ui.TrayStates().size() == 2; }));
    EXPECT_EQ(f.ui.TrayStates().back(), TrayState::Attached);
    EXPECT_EQ(f.engine->Player().RestState(), TrayState::Attached);

    // A prefix that fails once: the earlier state stands and the watcher waits again.
    f.transport.attachState = 0;
    f.transport.failPrefixes = 1;
    f.events.SetEvent(attach);
    ASSERT_TRUE(WaitFor([&] { return f.ui.TrayStates().size() == 3; }));
    EXPECT_EQ(f.ui.TrayStates().back(), TrayState::Attached);

    // A failing query reports 0 and is asked again until it answers.
    f.transport.attachState = 1;
    f.transport.failQueries = 2;
    f.events.SetEvent(attach);
    ASSERT_TRUE(WaitFor([&] { return f.ui.TrayStates().size() == 6; }));
    EXPECT_EQ(f.ui.TrayStates(), (std::vector<TrayState>{TrayState::Idle, TrayState::Attached, TrayState::Attached,
                                                         TrayState::Idle, TrayState::Idle, TrayState::Attached}));
    f.engine->StopAttachWatcher();
}

struct RunningEngine : ::testing::Test {
    RunningEngine() : f(true) {}
    void Start() {
        ASSERT_TRUE(f.engine->Runtime().CreateKeyEvents());
        ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
        f.engine->StartPlayer();
        f.engine->StartDispatcher();
    }
    ~RunningEngine() override {
        f.engine->Player().Stop();
        f.engine->ExitPlayer();
        f.engine->StopDispatcher(2000);
    }
    void Signal(int n) { f.events.SetEvent(f.engine->Runtime().KeyEvents()[n]); }
    EngineFixture f;
    EditingProfile p;
};

TEST_F(RunningEngine, DispatcherOpensTheLinkPushesAndActs) {
    f.transport.present = false;
    p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030);
    ASSERT_TRUE(f.engine->Runtime().CreateKeyEvents());
    ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
    f.engine->StartDispatcher();
    // The apply's try and two of the dispatcher's: nothing reaches an absent device.
    ASSERT_TRUE(WaitFor([&] { return f.transport.attempts.load() >= 3; }));
    EXPECT_TRUE(f.transport.Requests().empty());
    f.transport.present = true; // the device appears: within about 100 ms the table is there
    ASSERT_TRUE(f.engine->WaitUntilDispatching(5000));
    ASSERT_EQ(f.transport.Commands().size(), 2u); // an earlier client's table withdrawn, then ours
    EXPECT_EQ(f.transport.Commands()[1].in.size(), sizeof(DriverKeyTable));
    Signal(IndexOf(0x01E));
    ASSERT_TRUE(WaitFor([&] { return FakeLibraries::Get().Pressed().count(0x030) == 1; }));
    Signal(kBindableKeyCount + IndexOf(0x01E));
    ASSERT_TRUE(WaitFor([&] { return FakeLibraries::Get().Pressed().empty(); }));
}

// Presses and releases signalled back to back, over keys of every group: each release is acted
// on after its press, and nothing stays down.
TEST_F(RunningEngine, ReleaseNeverOvertakesItsPress) {
    for (int k = 0; k < kBindableKeyCount; ++k)
        p.Bind(SlotOfCode(kBindableKeys[k]), BindingKind::RemapKey, 0x100u + static_cast<uint32_t>(k));
    std::mutex lock;
    std::vector<int> state(kBindableKeyCount, 0);
    std::atomic<int> faults{0}, actions{0};
    FakeLibraries::Get().quiet = true;
    FakeLibraries::Get().onKey = [&](uint32_t code, uint32_t release) {
        std::lock_guard<std::mutex> g(lock);
        int& s = state[code - 0x100];
        if (release ? s != 1 : s != 0) ++faults;
        s = release ? 0 : 1;
        ++actions;
    };
    Start();
    ASSERT_TRUE(f.engine->WaitUntilDispatching(5000));
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const int k = static_cast<int>(random() % kBindableKeyCount);
        const int before = actions.load();
        Signal(k);
        Signal(kBindableKeyCount + k);
        ASSERT_TRUE(WaitFor([&] { return actions.load() == before + 2; })) << "key " << k;
    }
    EXPECT_EQ(faults.load(), 0);
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
}

TEST_F(RunningEngine, StopFromAKeyWhileTheLockIsHeldDoesNotDeadlock) {
    p.AddMacro(1, {{0, 0x02A, 0}, {0, 0x171, 0}, {3000, 0x02A, 1}});
    p.Bind(SlotOfCode(0x01E), BindingKind::PlayMacro, 1);
    p.Bind(SlotOfCode(0x030), BindingKind::StopMacro);
    Start();
    f.keyState.down = {0x10, 0xA0};
    ASSERT_TRUE(f.engine->WaitUntilDispatching(5000));
    Signal(IndexOf(0x01E));
    ASSERT_TRUE(WaitFor([&] { return FakeLibraries::Get().Buttons().size() == 1; }));
    EXPECT_TRUE(f.engine->Player().IsPlaying());
    FakeLibraries::Get().Clear();
    Signal(IndexOf(0x030)); // the dispatcher stops playback with the RuntimeLock held
    ASSERT_TRUE(WaitFor([&] { return FakeLibraries::Get().Log().size() == 4; }));
    EXPECT_EQ(FakeLibraries::Get().Log(),
              (std::vector<std::string>{"Mouse 0x2222 1 0 0x2", "Key 0x1111 0x2A 1", "KeyUp 0x10 1", "KeyUp 0xA0 1"}));
    EXPECT_FALSE(f.engine->Player().IsPlaying());

    // A request waiting for the lock that the stopping thread holds is given up, not waited on.
    {
        std::lock_guard<std::recursive_timed_mutex> hold(f.engine->Runtime().Lock());
        f.engine->Player().Queue(1, false);
        ASSERT_TRUE(WaitFor([&] { return f.engine->Player().IsPlaying(); }));
        f.engine->Player().Stop();
    }
    EXPECT_FALSE(f.engine->Player().IsPlaying());
}

// Idle, the player thread waits on its work rather than a timer: it goes round no loop until a
// macro is queued, which then plays at once, and an exit ends the wait.
TEST_F(RunningEngine, AnIdlePlayerWakesOnlyForWork) {
    p.AddMacro(1, {{0, 0x02A, 0}, {0, 0x02A, 1}});
    ASSERT_TRUE(f.engine->Runtime().CreateKeyEvents());
    ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
    f.engine->StartPlayer();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(f.steady.sleeps.load(), 0) << "the idle player woke by itself";
    f.engine->Player().Stop();
    FakeLibraries::Get().Clear();
    f.engine->Player().Queue(1, true);
    ASSERT_TRUE(WaitFor([&] { return FakeLibraries::Get().Log().size() == 2; }));
    EXPECT_TRUE(f.engine->ExitPlayer(5000));
}

// A player stuck inside an injection call holds up neither a stop nor its exit for longer than
// they were given; the stop's sweep still lets go of the keys, and once the call returns the
// stopped macro goes no further and releases what it pressed.
TEST_F(RunningEngine, StopAndExitAreBoundedWhileThePlayerIsStuckInACall) {
    p.AddMacro(1, {{0, 0x01E, 0}, {0, 0x030, 0}});
    std::atomic<bool> inside{false}, letGo{false};
    FakeLibraries::Get().onKey = [&](uint32_t code, uint32_t release) {
        if (code != 0x01E || release) return;
        inside = true;
        while (!letGo.load()) std::this_thread::sleep_for(1ms);
    };
    Start();
    f.keyState.down = {0x10};
    f.engine->Player().Queue(1, true);
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    EXPECT_FALSE(f.engine->Player().Stop(50));
    EXPECT_FALSE(f.engine->ExitPlayer(50));
    const auto log = FakeLibraries::Get().Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "KeyUp 0x10 1"), 1);
    letGo = true;
    EXPECT_TRUE(f.engine->ExitPlayer(5000));
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
}

// Another thread keeps the RuntimeLock (an action that does not return) until LetGo.
class BusyLock {
public:
    explicit BusyLock(std::recursive_timed_mutex& lock)
        : thread_([this, &lock] {
              std::lock_guard<std::recursive_timed_mutex> hold(lock);
              holding_ = true;
              while (!letGo_.load()) std::this_thread::sleep_for(1ms);
          }) {}
    ~BusyLock() { LetGo(); }
    bool Held() {
        return WaitFor([&] { return holding_.load(); });
    }
    void LetGo() {
        letGo_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> holding_{false}, letGo_{false};
    std::thread thread_;
};

// A session change while another thread keeps the RuntimeLock (an action that does not return)
// does not wait for it: the lock withdraws the table from the driver all the same, and the
// unlock, which cannot rebuild the table, pushes nothing and says so.
TEST_F(RunningEngine, SessionChangesDoNotWaitForABusyRuntimeLock) {
    Start();
    ASSERT_TRUE(f.engine->WaitUntilDispatching(5000));
    BusyLock busy(f.engine->Runtime().Lock());
    ASSERT_TRUE(busy.Held());
    const size_t before = f.transport.Commands().size();
    auto changes = std::async(std::launch::async, [&] {
        return std::vector<bool>{f.engine->OnSessionChange(kSessionLock), f.engine->Withdrawn(),
                                 f.engine->OnSessionChange(kSessionUnlock)};
    });
    const bool ended = changes.wait_for(15s) == std::future_status::ready;
    busy.LetGo();
    ASSERT_TRUE(ended);
    EXPECT_EQ(changes.get(), (std::vector<bool>{false, true, false}));
    const auto commands = f.transport.Commands();
    ASSERT_EQ(commands.size(), before + 1);
    EXPECT_EQ(commands.back().code, kIoctlSetKeyTable);
    EXPECT_TRUE(commands.back().in.empty());
}

// An unlock that found the RuntimeLock busy is not lost: the window thread retries it (every
// 100 ms, without waiting for the lock) until the table is back with the driver, or until the
// session changes again (here: locked once more, so no table goes out).
TEST_F(RunningEngine, ARestoreThatFoundTheLockBusyIsRetriedUntilDoneOrOvertaken) {
    Start();
    ASSERT_TRUE(f.engine->WaitUntilDispatching(5000));
    for (const bool lockedAgain : {false, true}) {
        SCOPED_TRACE(lockedAgain ? "locked again" : "retried");
        BusyLock busy(f.engine->Runtime().Lock());
        ASSERT_TRUE(busy.Held());
        auto changes = std::async(std::launch::async, [&] {
            f.engine->OnSessionChange(kSessionLock);
            std::vector<bool> seen{f.engine->OnSessionChange(kSessionUnlock), f.engine->RestorePending()};
            if (lockedAgain) f.engine->OnSessionChange(kSessionLock);
            seen.push_back(f.engine->RetryRestore());
            return seen;
        });
        const bool ended = changes.wait_for(15s) == std::future_status::ready;
        const size_t before = f.transport.Commands().size();
        busy.LetGo();
        ASSERT_TRUE(ended);
        EXPECT_EQ(changes.get(), (std::vector<bool>{false, true, lockedAgain}))
            << "while held: pending unless overtaken";
        EXPECT_TRUE(f.engine->RetryRestore());
        EXPECT_FALSE(f.engine->RestorePending());
        const auto commands = f.transport.Commands();
        ASSERT_EQ(commands.size(), before + (lockedAgain ? 0 : 1));
        if (!lockedAgain) {
            EXPECT_EQ(commands.back().in.size(), sizeof(DriverKeyTable)) << "the table is back";
        }
        EXPECT_TRUE(f.engine->RetryRestore()) << "nothing more to do";
        EXPECT_EQ(f.transport.Commands().size(), commands.size());
    }
}

TEST_F(RunningEngine, ShutdownOfTheDispatcherDoesNotLeaveTheLockHeld) {
    Start();
    ASSERT_TRUE(f.engine->WaitUntilDispatching(5000));
    EXPECT_TRUE(f.engine->StopDispatcher(2000));
    std::unique_lock<std::recursive_timed_mutex> lock(f.engine->Runtime().Lock(), std::defer_lock);
    EXPECT_TRUE(lock.try_lock());
}

// 100,000 key events while another thread applies a profile every millisecond and a third keeps
// stopping macros: the engine neither deadlocks nor crashes, and nothing it pressed stays down.
TEST_F(RunningEngine, Stress) {
    constexpr int kEvents = 100000;
    auto bindAll = [&](int variant) {
        for (int k = 0; k < kBindableKeyCount; ++k) {
            const int slot = SlotOfCode(kBindableKeys[k]);
            switch ((k + variant) % 6) {
            case 0: p.Bind(slot, BindingKind::RemapKey, 0x010 + static_cast<uint32_t>((k + variant) % 40)); break;
            case 1: p.Bind(slot, BindingKind::RemapKey, 0x171 + static_cast<uint32_t>(variant % 3)); break;
            case 2: p.Bind(slot, BindingKind::PlayMacro, 1 + static_cast<uint32_t>(variant % 2)); break;
            case 3: p.Bind(slot, BindingKind::StopMacro); break;
            case 4: p.Bind(slot, BindingKind::Default); break;
            default: p.Bind(slot, BindingKind::RemapKey, 0x02A); break;
            }
        }
    };
    p.AddMacro(1, {{0, 0x01E, 0}, {1, 0x01E, 1}, {0, 0x172, 0}, {1, 0x172, 1}});
    p.AddMacro(2, {{0, 0x030, 0}, {20, 0x171, 0}, {20, 0x171, 1}, {0, 0x030, 1}});
    bindAll(0);
    FakeLibraries::Get().quiet = true;
    Start();
    ASSERT_TRUE(f.engine->WaitUntilDispatching(5000));
    std::atomic<bool> done{false};
    std::thread applier([&] {
        EditingProfile q;
        int variant = 0;
        while (!done.load()) {
            for (int k = 0; k < kBindableKeyCount; ++k) {
                const int slot = SlotOfCode(kBindableKeys[k]);
                q.block->bindings[slot] = p.block->bindings[slot];
                q.block->bindings[slot].payload ^= static_cast<uint32_t>(variant & 1);
                if (q.block->bindings[slot].kind == static_cast<uint16_t>(BindingKind::PlayMacro))
                    q.block->bindings[slot].payload = 1 + static_cast<uint32_t>(variant % 2);
            }
            q.macros = p.macros;
            EXPECT_EQ(f.engine->ApplyRuntimeProfile(q.View()), 1);
            ++variant;
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread stopper([&] {
        while (!done.load()) {
            f.engine->Player().Stop();
            std::this_thread::sleep_for(3ms);
        }
    });
    std::mt19937 random(11);
    std::vector<bool> down(kBindableKeyCount, false);
    for (int i = 0; i < kEvents; ++i) {
        const int k = static_cast<int>(random() % kBindableKeyCount);
        Signal(down[k] ? kBindableKeyCount + k : k);
        down[k] = !down[k];
        if (i % 64 == 0) std::this_thread::yield();
    }
    for (int k = 0; k < kBindableKeyCount; ++k)
        if (down[k]) Signal(kBindableKeyCount + k);
    // The waiters have taken every signal.
    ASSERT_TRUE(WaitFor([&] {
        for (int n = 0; n < kKeyEventCount; ++n)
            if (f.events.IsSignalled(f.engine->Runtime().KeyEvents()[n])) return false;
        return true;
    }));
    done = true;
    applier.join();
    stopper.join();
    // In the order of the shutdown.
    f.engine->Player().Stop();
    f.engine->ExitPlayer();
    f.engine->ClearDriverKeyTable();
    EXPECT_TRUE(f.engine->StopDispatcher(5000));
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
    EXPECT_TRUE(FakeLibraries::Get().Buttons().empty());
}

// An engine destroyed while its dispatcher is stuck inside an action: the end is not held up, no
// thread is left joinable, and the dispatcher, once free, finishes on parts that still exist and
// frees them itself.
TEST(EngineEnd, EndsWhileItsDispatcherIsStuckInAnAction) {
    EngineFixture f(true);
    EditingProfile p;
    p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030);
    std::atomic<bool> inside{false}, letGo{false};
    FakeLibraries::Get().onKey = [&](uint32_t, uint32_t release) {
        if (release) return;
        inside = true;
        while (!letGo.load()) std::this_thread::sleep_for(1ms);
    };
    ASSERT_TRUE(f.engine->Runtime().CreateKeyEvents());
    ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
    f.engine->StartPlayer();
    f.engine->StartAttachWatcher();
    f.engine->StartDispatcher();
    ASSERT_TRUE(f.engine->WaitUntilDispatching(5000));
    f.events.SetEvent(f.engine->Runtime().KeyEvents()[IndexOf(0x01E)]);
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    auto ending = std::async(std::launch::async, [&] { f.engine.reset(); });
    const bool ended = ending.wait_for(15s) == std::future_status::ready;
    EXPECT_TRUE(ended);
    EXPECT_GT(f.events.OpenEvents(), 0u); // the stuck dispatcher still owns its events
    letGo = true;
    ending.get();
    EXPECT_TRUE(WaitFor([&] { return f.events.OpenEvents() == 0; }));
    EXPECT_EQ(FakeLibraries::Get().Pressed(), (std::set<uint32_t>{0x030}));
}

} // namespace
} // namespace tw3::engine::test
