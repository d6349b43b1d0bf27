// The in-process filter: strokes as a hook sees them, the table applied as the driver applies it,
// the driver's commands, and the move from the hook to the device once the device is there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "client/engine/hook_filter.h"
#include "common/bytes.h"
#include "common/protocol.h"
#include "sim/filter_sim.h"
#include "tests/engine/engine_fakes.h"
#include "tests/fakes/in_process_events.h"

namespace tw3::engine::test {
namespace {

constexpr Handle kOwn = 0x1000; // the fake port's own handle of client event h is h + kOwn

class FakeHookPort final : public HookPort {
public:
    bool Install() noexcept override {
        if (!installable) return false;
        ++installs;
        installed = true;
        return true;
    }
    void Remove() noexcept override { installed = false; }
    void Publish(std::unique_ptr<HookTable> t) noexcept override {
        table = std::move(t);
        ++published;
    }
    Handle OwnEvent(Handle clientEvent) noexcept override { return clientEvent + kOwn; }
    void CloseOwnEvent(Handle) noexcept override {}
    bool KeyboardPresent() noexcept override { return keyboard; }
    void WatchKeyboards(Handle event) noexcept override { watched = event; }

    // The link's mover thread installs, publishes and removes while the test looks.
    std::atomic<bool> installable{true}, installed{false}, keyboard{true};
    std::atomic<int> installs{0}, published{0};
    std::atomic<Handle> watched{0};
    std::unique_ptr<HookTable> table;
};

bool Send(FilterTransport& t, uint32_t code, const void* in, uint32_t length, void* out = nullptr,
          uint32_t capacity = 0) {
    uint32_t got = 0;
    return t.Control(kIoctlCommandPrefix, kCommandPrefix, sizeof kCommandPrefix, nullptr, 0, &got) &&
           t.Control(code, in, length, out, capacity, &got);
}

TEST(HookFilter, StrokesAsTheKeyboardStackBelowTheDriverReportsThem) {
    struct Case {
        const char* key;
        HookStroke seen;
        uint16_t make, flags;
    };
    const Case cases[] = {
        {"A", {'A', 0x1E, false, false}, 0x1E, 0},
        {"A let go", {'A', 0x1E, false, true}, 0x1E, kStrokeBreak},
        {"right Ctrl", {0xA3, 0x1D, true, false}, 0x1D, kStrokeE0},
        {"Num Enter let go", {0x0D, 0x1C, true, true}, 0x1C, kStrokeE0 | kStrokeBreak},
        {"Num Lock, which the system marks extended", {0x90, 0x45, true, false}, 0x45, 0},
        {"Pause, which the system reports as scan 45", {0x13, 0x45, false, false}, 0x1D, kStrokeE1},
        {"Pause let go", {0x13, 0x45, false, true}, 0x1D, kStrokeE1 | kStrokeBreak},
        {"Print Screen", {0x2C, 0x37, true, false}, 0x37, kStrokeE0},
        {"right Shift: no prefix", {0xA1, 0x36, false, false}, 0x36, 0},
    };
    for (const Case& c : cases) {
        const KeyStroke s = StrokeOfHook(c.seen);
        EXPECT_EQ(s.makeCode, c.make) << c.key;
        EXPECT_EQ(s.flags, c.flags) << c.key;
    }
}

// A profile's table compiled as the client compiles it, each stroke decided as the driver would.
TEST(HookFilter, EachStrokeGetsItsEntrysDispositionAndEvent) {
    Handle events[kKeyEventCount];
    for (int n = 0; n < kKeyEventCount; ++n) events[n] = static_cast<Handle>(0x100 + n);
    EditingProfile p;
    p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030); // A -> B
    p.Bind(SlotOfCode(0x01F), BindingKind::Blocked);         // S
    p.Bind(SlotOfCode(0x045), BindingKind::PlayMacro, 1);    // Pause
    p.Bind(SlotOfCode(0x145), BindingKind::TypeText);        // Num Lock
    p.Bind(SlotOfCode(0x11D), BindingKind::Blocked);         // right Ctrl
    DriverKeyTable table{};
    CompileDriverKeyTable(table, p.block.get(), events);
    HookTable hook;
    hook.Compile(table, [](Handle h) { return h + kOwn; });

    const int a = IndexOf(0x01E), pause = IndexOf(0x045), numLock = IndexOf(0x145);
    struct Case {
        const char* what;
        KeyStroke stroke;
        bool drop;
        int entry; // whose event is signalled; -1 none
    };
    const Case cases[] = {
        {"A bound to B: dropped, its press event", {0x1E, 0}, true, a},
        {"A's release: dropped, the release event", {0x1E, kStrokeBreak}, true, kBindableKeyCount + a},
        {"a blocked key: dropped, nothing signalled", {0x1F, 0}, true, -1},
        {"an unbound key passes", {0x20, 0}, false, -1},
        {"left Ctrl passes while right Ctrl is blocked", {0x1D, 0}, false, -1},
        {"right Ctrl is blocked", {0x1D, kStrokeE0}, true, -1},
        {"Pause", {0x1D, kStrokeE1}, true, pause},
        {"Num Lock", {0x45, 0}, true, numLock},
        {"a key no entry has (F13)", {0x64, 0}, false, -1},
        {"a make code no keyboard sends", {0x1E1E, 0}, false, -1},
        {"flags no stroke carries", {0x1E, 0x10}, false, -1},
    };
    for (const Case& c : cases) {
        const HookTable::Decision d = hook.Decide(c.stroke);
        EXPECT_EQ(d.drop, c.drop) << c.what;
        EXPECT_EQ(d.signal, c.entry < 0 ? 0 : events[c.entry] + kOwn) << c.what;
    }

    // Two entries for one stroke: the first decides, as the driver's scan in table order does.
    table.entries[5].makeCode = 0x1E;
    table.entries[5].flags = 0;
    table.entries[5].disposition = kDispositionPass;
    hook.Compile(table, [](Handle h) { return h; });
    EXPECT_EQ(hook.Decide({0x1E, 0}).entry, a);
}

TEST(HookFilter, TakesTheDriversCommandsOnlyBehindThePrefix) {
    FakeHookPort port;
    HookFilterTransport t(port);
    uint32_t got = 0;
    EXPECT_FALSE(t.Control(kIoctlCommandPrefix, kCommandPrefix, sizeof kCommandPrefix, nullptr, 0, &got)) << "not open";
    port.installable = false;
    EXPECT_FALSE(t.Open()) << "a hook the system refuses";
    port.installable = true;
    ASSERT_TRUE(t.Open());

    DriverKeyTable table{};
    EXPECT_FALSE(t.Control(kIoctlSetKeyTable, &table, sizeof table, nullptr, 0, &got)) << "no prefix";
    uint8_t wrong[sizeof kCommandPrefix] = {};
    EXPECT_FALSE(t.Control(kIoctlCommandPrefix, wrong, sizeof wrong, nullptr, 0, &got));
    EXPECT_FALSE(t.Control(kIoctlSetKeyTable, &table, sizeof table, nullptr, 0, &got)) << "a refused prefix";
    EXPECT_FALSE(Send(t, kIoctlSetKeyTable, &table, sizeof table - 1)) << "a table of the wrong size";
    EXPECT_EQ(port.published.load(), 0);
    ASSERT_TRUE(Send(t, kIoctlSetKeyTable, &table, sizeof table));
    EXPECT_NE(port.table, nullptr);
    ASSERT_TRUE(Send(t, kIoctlSetKeyTable, nullptr, 0));
    EXPECT_EQ(port.table, nullptr) << "no data withdraws the table";

    uint8_t in[8];
    WriteLe64(in, SignExtendHandle(0x80000040u));
    int32_t state = -7;
    ASSERT_TRUE(Send(t, kIoctlAttachQuery, in, 8, &state, 4));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(port.watched.load(), 0x80000040u + kOwn) << "the watcher's event, through a handle of the filter's own";
    port.keyboard = false;
    ASSERT_TRUE(Send(t, kIoctlAttachQuery, in, 8, &state, 4));
    EXPECT_EQ(state, 0);
    EXPECT_FALSE(Send(t, kIoctlAttachQuery, in, 8, &state, 3));

    t.Close();
    EXPECT_FALSE(port.installed);
    EXPECT_EQ(port.watched.load(), 0u);
}

bool Eventually(const std::function<bool()>& f) {
    for (int i = 0; i < 2000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}

// The simulated driver behind a device that can appear while the link's mover looks for it.
class AppearingDevice final : public FilterTransport {
public:
    explicit AppearingDevice(sim::FilterSimulator& sim) : inner_(sim) {}
    bool Open() noexcept override { return present.load(); }
    void Close() noexcept override {}
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override {
        ++requests;
        return !refuses.load() && inner_.Control(code, in, inLength, out, outCapacity, outLength);
    }
    std::atomic<bool> present{false};
    std::atomic<bool> refuses{false}; // a device that opens but takes no request (still starting)
    std::atomic<int> requests{0};

private:
    sim::SimulatedTransport inner_;
};

struct FallbackRig {
    InProcessEvents events;
    sim::FilterSimulator simulator{events};
    AppearingDevice device{simulator};
    FakeHookPort port;
    HookFilterTransport hook{port};
    FallbackTransport link{device, hook, events, 5};
    std::atomic<int> changes{0};
    FallbackRig() {
        link.OnModeChange([this] { ++changes; });
    }
};

TEST(HookFilter, TheLinkUsesTheHookUntilTheDeviceIsThereAndThenMovesToIt) {
    FallbackRig rig;
    ASSERT_TRUE(rig.link.Open());
    EXPECT_EQ(rig.link.CurrentMode(), FallbackTransport::Mode::Hook);
    EXPECT_TRUE(rig.port.installed);

    DriverKeyTable table{};
    table.entries[0] = DriverKeyEntry{kNotifySignal, kDispositionDrop, {}, 0x1E, 0, {}, 0x222};
    ASSERT_TRUE(Send(rig.link, kIoctlSetKeyTable, &table, sizeof table));
    ASSERT_NE(rig.port.table, nullptr);
    EXPECT_TRUE(rig.port.table->Decide({0x1E, 0}).drop);
    const Handle attach = rig.events.CreateNamedEvent(AttachEventName());
    uint8_t in[8];
    WriteLe64(in, SignExtendHandle(attach));
    int32_t state = 0;
    ASSERT_TRUE(Send(rig.link, kIoctlAttachQuery, in, 8, &state, 4));
    EXPECT_EQ(state, 1);
    EXPECT_FALSE(rig.events.IsSignalled(attach));

    // A device that opens but refuses the table would leave bindings with nobody: the hook stays.
    rig.device.refuses = true;
    rig.device.present = true;
    ASSERT_TRUE(Eventually([&] { return rig.device.requests.load() >= 2; }));
    EXPECT_EQ(rig.link.CurrentMode(), FallbackTransport::Mode::Hook);
    EXPECT_TRUE(rig.port.installed);
    rig.device.refuses = false;
    ASSERT_TRUE(Eventually([&] { return rig.link.CurrentMode() == FallbackTransport::Mode::Device; }));
    EXPECT_TRUE(rig.simulator.HasTable()) << "the device is handed the table the hook had";
    EXPECT_EQ(rig.simulator.Table().entries[0].makeCode, 0x1E);
    EXPECT_FALSE(rig.port.installed) << "the hook goes";
    EXPECT_TRUE(rig.events.IsSignalled(attach)) << "the watcher asks the device next";
    EXPECT_GE(rig.changes.load(), 2);
    // From here on every command is the device's.
    ASSERT_TRUE(Send(rig.link, kIoctlSetKeyTable, nullptr, 0));
    EXPECT_FALSE(rig.simulator.HasTable());
    rig.events.CloseEvent(attach);
}

TEST(HookFilter, TheUsersSettingTurnsTheHookOffAndOnAgain) {
    FallbackRig rig;
    rig.link.AllowHook(false);
    EXPECT_FALSE(rig.link.Open()) << "without the hook the link waits for the device, as without this mode";
    EXPECT_FALSE(rig.port.installed);
    rig.link.AllowHook(true);
    ASSERT_TRUE(rig.link.Open());
    DriverKeyTable table{};
    ASSERT_TRUE(Send(rig.link, kIoctlSetKeyTable, &table, sizeof table));
    EXPECT_EQ(rig.port.published.load(), 1);

    rig.link.AllowHook(false);
    EXPECT_FALSE(rig.port.installed);
    EXPECT_EQ(rig.link.CurrentMode(), FallbackTransport::Mode::None);
    EXPECT_FALSE(Send(rig.link, kIoctlSetKeyTable, &table, sizeof table)) << "nothing takes a table now";
    rig.link.AllowHook(true);
    ASSERT_TRUE(Eventually([&] { return rig.port.installed && rig.port.published == 2; }))
        << "the hook comes back with the last table";
    EXPECT_EQ(rig.port.installs.load(), 2);
}

} // namespace
} // namespace tw3::engine::test
