// The simulated filter driver's handling of strokes (passed on as input, dropped, signalled), its
// attach signal and its control commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/protocol.h"
#include "sim/filter_sim.h"
#include "tests/fakes/in_process_events.h"

namespace tw3::sim {
namespace {

using engine::DriverKeyTable;

// Keeps the passed keys in order of arrival. The simulator is given only a pointer to it, so the
// tests declare it before the simulator and it is destroyed after it.
class RecordingStrokes final : public StrokeSink {
public:
    void Pass(const PassedKey& key) noexcept override { keys.push_back(key); }
    std::vector<PassedKey> keys;
};

bool Ask(FilterSimulator& s, uint32_t code, const void* in, size_t length, uint64_t connection = 0) {
    engine::PipeRequest prefix{kIoctlCommandPrefix, 0, std::vector<uint8_t>(kCommandPrefix, kCommandPrefix + 16)};
    s.Serve(prefix, connection);
    engine::PipeRequest r{code, 0, {}};
    r.in.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + length);
    return s.Serve(r, connection).ok;
}

// Fields that are not passed in stay zero.
DriverKeyEntry Entry(uint8_t notify, uint8_t disposition, uint16_t make, uint16_t flags) {
    DriverKeyEntry e{};
    e.notify = notify;
    e.disposition = disposition;
    e.makeCode = make;
    e.flags = flags;
    return e;
}

TEST(PassedKey, StrokesBecomeTheKeysTheSystemTakes) {
    struct Case {
        uint16_t make, flags;
        PassedKey key;
    };
    // The key's fields are make code, extended, release and virtual key. E0 sets extended and
    // break sets release, so 0x1D with both becomes right Ctrl going up. Pause arrives as 0x1D
    // with E1 but leaves as 0x45, the make code of Num Lock, so only the virtual key (0x13 against
    // 0x90) tells the two apart.
    const Case cases[] = {
        {0x1E, 0, {0x1E, false, false, 'A'}},
        {0x1E, kStrokeBreak, {0x1E, false, true, 'A'}},
        {0x48, kStrokeE0, {0x48, true, false, 0x26}},               // Up
        {0x1D, kStrokeE0 | kStrokeBreak, {0x1D, true, true, 0xA3}}, // right Ctrl
        {0x1D, kStrokeE1, {0x45, false, false, 0x13}},              // Pause
        {0x45, 0, {0x45, false, false, 0x90}},                      // Num Lock
    };
    for (const Case& c : cases) EXPECT_EQ(PassedKeyOf(c.make, c.flags), c.key) << std::hex << c.make << " " << c.flags;
}

TEST(FilterSimulator, PassesDropsAndSignalsAsTheTableSays) {
    engine::InProcessEvents events;
    RecordingStrokes passed;
    FilterSimulator s(events, &passed);
    // No table: everything is passed on, nothing signalled.
    EXPECT_FALSE(s.Stroke(0x1E, 0).dropped);
    ASSERT_EQ(passed.keys.size(), 1u);

    // Entries that are not filled in below stay all zero.
    DriverKeyTable table{};
    table.entries[0] = Entry(kNotifySignal, kDispositionDrop, 0x1E, 0); // remapped: dropped and signalled
    table.entries[1] = Entry(kNotifySignal, kDispositionPass, 0x2A, 0); // watched but passed
    table.entries[2] = Entry(0, kDispositionDrop, 0x11, 0);             // blocked
    table.entries[3] = Entry(kNotifySignal, 1, 0x12, 0);                // an unknown disposition passes
    ASSERT_TRUE(Ask(s, kIoctlSetKeyTable, &table, sizeof table));
    // Events are named by table index, so these two belong to entry 0 (0x1E) and entry 1 (0x2A).
    const engine::Handle a = events.CreateNamedEvent(engine::KeyEventName(0));
    const engine::Handle shift = events.CreateNamedEvent(engine::KeyEventName(1));

    passed.keys.clear();
    struct Case {
        uint16_t make, flags;
        bool dropped;
        int signalled;
    };
    // The signalled value is the index of the matching entry, or -1 when no event was set. Flags
    // must match as well as the make code: 0x1E with E0 or break misses entry 0, so it passes
    // without a signal. 0x11 is dropped but gives -1, because its entry asks for no notification.
    const Case cases[] = {{0x1E, 0, true, 0},  {0x2A, 0, false, 1},          {0x11, 0, true, -1},
                          {0x12, 0, false, 3}, {0x1E, kStrokeE0, false, -1}, {0x1E, kStrokeBreak, false, -1}};
    for (const Case& c : cases) {
        const auto r = s.Stroke(c.make, c.flags);
        EXPECT_EQ(r.dropped, c.dropped) << std::hex << c.make << " " << c.flags;
        EXPECT_EQ(r.signalled, c.signalled) << std::hex << c.make << " " << c.flags;
    }
    // The four strokes that were not dropped, in the order they were made.
    EXPECT_EQ(passed.keys, (std::vector<PassedKey>{PassedKeyOf(0x2A, 0), PassedKeyOf(0x12, 0),
                                                   PassedKeyOf(0x1E, kStrokeE0), PassedKeyOf(0x1E, kStrokeBreak)}));
    // A zero timeout only polls. The result 0 is the index of the signalled handle in the
    // one-element array.
    EXPECT_EQ(events.WaitAny(&a, 1, 0), 0);
    EXPECT_EQ(events.WaitAny(&shift, 1, 0), 0);
    const auto c = s.GetCounters();
    // Seven strokes are the one before the table and the six cases. Dropped are 0x1E and 0x11;
    // signalled are 0x1E, 0x2A and 0x12.
    EXPECT_EQ(c.strokes, 7u);
    EXPECT_EQ(c.dropped, 2u);
    EXPECT_EQ(c.signalled, 3u);
    EXPECT_EQ(c.tables, 1u);

    ASSERT_TRUE(Ask(s, kIoctlSetKeyTable, nullptr, 0)); // withdrawn
    EXPECT_FALSE(s.Stroke(0x1E, 0).dropped);
    events.CloseEvent(a);
    events.CloseEvent(shift);
}

// One signal cannot carry two changes: a key's release waits until the client has taken its
// press, and a press that follows a taken change goes at once.
TEST(FilterSimulator, AStrokeWaitsUntilTheKeysLastSignalIsTaken) {
    engine::InProcessEvents events;
    FilterSimulator s(events);
    DriverKeyTable table{};
    table.entries[0] = Entry(kNotifySignal, kDispositionDrop, 0x1E, 0);
    table.entries[engine::kBindableKeyCount] = Entry(kNotifySignal, kDispositionDrop, 0x1E, kStrokeBreak);
    ASSERT_TRUE(Ask(s, kIoctlSetKeyTable, &table, sizeof table));
    const engine::Handle press = events.CreateNamedEvent(engine::KeyEventName(0));
    const engine::Handle release = events.CreateNamedEvent(engine::KeyEventName(engine::kBindableKeyCount));

    EXPECT_EQ(s.Stroke(0x1E, 0).signalled, 0);
    std::atomic<bool> taken{false};
    std::thread client([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        taken = events.WaitAny(&press, 1, 0) == 0;
    });
    EXPECT_EQ(s.Stroke(0x1E, kStrokeBreak).signalled, engine::kBindableKeyCount);
    EXPECT_TRUE(taken.load()) << "the release was signalled while its press was still pending";
    client.join();
    EXPECT_EQ(events.WaitAny(&release, 1, 0), 0);
    EXPECT_EQ(events.WaitAny(&press, 1, 0), engine::kWaitTimedOut) << "the look gave back a signal it never took";

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Stroke(0x1E, 0).signalled, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_EQ(events.WaitAny(&press, 1, 0), 0);
    events.CloseEvent(press);
    events.CloseEvent(release);
}

// A client killed with its table installed never withdraws it: the end of its connection does,
// and only the end of the connection that set the table in force.
TEST(FilterSimulator, TheEndOfTheConnectionThatSetTheTableWithdrawsIt) {
    engine::InProcessEvents events;
    FilterSimulator s(events);
    DriverKeyTable table{};
    table.entries[0] = Entry(0, kDispositionDrop, 0x11, 0);
    const uint64_t first = s.OpenConnection(), second = s.OpenConnection(), watcher = s.OpenConnection();
    ASSERT_NE(first, second);
    ASSERT_TRUE(Ask(s, kIoctlSetKeyTable, &table, sizeof table, first));
    ASSERT_TRUE(Ask(s, kIoctlSetKeyTable, &table, sizeof table, second)); // a second start took over
    s.CloseConnection(watcher);                                           // set nothing: changes nothing
    s.CloseConnection(first);                                             // no longer the table's
    EXPECT_TRUE(s.Stroke(0x11, 0).dropped);
    s.CloseConnection(second);
    EXPECT_FALSE(s.HasTable());
    EXPECT_FALSE(s.Stroke(0x11, 0).dropped);
    EXPECT_EQ(s.GetCounters().withdrawnOnClose, 1u);

    // The in-process transport is a connection of its own, from Open to Close.
    SimulatedTransport transport(s);
    ASSERT_TRUE(transport.Open());
    uint32_t got = 0;
    ASSERT_TRUE(transport.Control(kIoctlCommandPrefix, kCommandPrefix, 16, nullptr, 0, &got));
    ASSERT_TRUE(transport.Control(kIoctlSetKeyTable, &table, sizeof table, nullptr, 0, &got));
    EXPECT_TRUE(s.HasTable());
    transport.Close();
    EXPECT_FALSE(s.HasTable());
}

TEST(FilterSimulator, AttachChangesWakeAClientThatAskedBeforeTheSimulatorStarted) {
    engine::InProcessEvents events;
    // The event is created by name before the simulator exists, so the simulator has to reach this
    // same event and not one of its own.
    const engine::Handle watcher = events.CreateNamedEvent(engine::AttachEventName());
    FilterSimulator s(events);
    s.SetAttachState(0);
    EXPECT_EQ(events.WaitAny(&watcher, 1, 0), 0);
    EXPECT_EQ(s.AttachState(), 0);
    uint8_t query[8] = {};
    engine::PipeRequest prefix{kIoctlCommandPrefix, 0, std::vector<uint8_t>(kCommandPrefix, kCommandPrefix + 16)};
    s.Serve(prefix);
    // Asks for four bytes of output; the attach state 0 comes back as four zero bytes.
    const auto answer = s.Serve({kIoctlAttachQuery, 4, std::vector<uint8_t>(query, query + 8)});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.out, (std::vector<uint8_t>{0, 0, 0, 0}));
    events.CloseEvent(watcher);
}

TEST(FilterCommands, AnswersEachLineAndRefusesMalformedOnes) {
    engine::InProcessEvents events;
    RecordingStrokes passed;
    FilterSimulator s(events, &passed);
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"ping", "ok"},
        {"stroke 0x1e 0", "passed"},
        {"stroke 30 1", "passed"},
        {"attach 0", "ok"},
        {"attach -1", "ok"},
        {"status", "ok table=0 attach=-1 strokes=2 passed=2 dropped=0 signalled=0 tables=0 withdrawn=0"},
        {"", "error empty command"},
        {"stroke 0x1e", "error wrong number of arguments for stroke"},
        {"stroke 1e 0", "error stroke wants MAKE FLAGS, each 0..0xffff"},
        {"stroke 0x10000 0", "error stroke wants MAKE FLAGS, each 0..0xffff"},
        {"stroke -1 0", "error stroke wants MAKE FLAGS, each 0..0xffff"},
        {"attach 99999999999", "error attach wants a 32-bit number"},
        {"STROKE 0x1e 0", "error unknown command: STROKE"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunFilterCommand(c.line, s), c.answer) << c.line;
    EXPECT_EQ(passed.keys.size(), 2u); // the refused lines changed nothing
    const std::string table = RunFilterCommand("table", s);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), engine::kKeyEventCount - 1);
    EXPECT_EQ(table.substr(0, 10), "0 0 0 0 0\n");
}

} // namespace
} // namespace tw3::sim
