#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>

#include "common/bytes.h"
#include "common/protocol.h"
#include "tests/engine/engine_fakes.h"

namespace tw3::engine::test {
namespace {

// The same expectations are run with no profile and with every keyboard slot blocked, so a binding
// that leaked into the make code or flags would show. In the flags, 1 marks a release, 2 an E0
// prefix and 4 an E1 prefix: right Ctrl, 0x11D, has make code 0x1D with 2 for its press and 3 for
// its release.
TEST(DriverKeyTable, MakeCodesAndFlagsComeFromTheKeyAlone) {
    struct Case {
        KeyCode code;
        uint16_t make, press, release;
    };
    const Case cases[] = {
        {0x145, 0x45, 0, 1}, // Num Lock: no prefix flag
        {0x045, 0x1D, 4, 5}, // Pause: E1 1D
        {0x11D, 0x1D, 2, 3}, // right Ctrl
        {0x11C, 0x1C, 2, 3}, // Num Enter
        {0x01E, 0x1E, 0, 1}, // A
        {0x137, 0x37, 2, 3}, // Print Screen
    };
    EditingProfile blocked;
    for (int s = 0; s < kKeyboardSlots; ++s) blocked.Bind(s, BindingKind::Blocked);
    for (const ProfileBlock* block : std::initializer_list<const ProfileBlock*>{nullptr, blocked.block.get()}) {
        DriverKeyTable table{};
        CompileDriverKeyTable(table, block, nullptr);
        for (const Case& c : cases) {
            const int k = IndexOf(c.code);
            // IndexOf gives -1 for a key that is not bindable, which would index in front of the
            // table, so the test stops here.
            ASSERT_GE(k, 0);
            EXPECT_EQ(table.entries[k].makeCode, c.make) << Hex(c.code);
            EXPECT_EQ(table.entries[k].flags, c.press) << Hex(c.code);
            EXPECT_EQ(table.entries[kBindableKeyCount + k].makeCode, c.make) << Hex(c.code);
            EXPECT_EQ(table.entries[kBindableKeyCount + k].flags, c.release) << Hex(c.code);
        }
    }
}

TEST(DriverKeyTable, KindsSetNotifyDispositionAndHandle) {
    Handle events[kKeyEventCount];
    // Each handle is different, so an entry that took its neighbour's event would be noticed. With
    // the top bit set, 0x80000004 has to become 0xFFFFFFFF80000004 in the 64-bit field.
    for (int n = 0; n < kKeyEventCount; ++n) events[n] = 0x80000000u + 4u * n; // sign-extends
    EditingProfile p;
    const KeyCode a = 0x01E, b = 0x030, c = 0x02E, d = 0x020;
    p.Bind(SlotOfCode(a), BindingKind::Blocked);
    p.Bind(SlotOfCode(b), BindingKind::RunProgram);
    p.Bind(SlotOfCode(c), BindingKind::RemapKey, 0x030);
    p.Bind(SlotOfCode(d), static_cast<BindingKind>(9));
    DriverKeyTable table{};
    CompileDriverKeyTable(table, p.block.get(), events);
    // Both halves must get the same treatment, but each entry its own event: the index into the
    // table is also the index into the events.
    for (int half : {0, kBindableKeyCount}) {
        const DriverKeyEntry& ea = table.entries[half + IndexOf(a)];
        EXPECT_EQ(ea.notify, 0);
        EXPECT_EQ(ea.disposition, kDispositionDrop);
        EXPECT_EQ(ea.eventHandle, 0u);
        const int nb = half + IndexOf(b);
        EXPECT_EQ(table.entries[nb].notify, kNotifySignal);
        EXPECT_EQ(table.entries[nb].disposition, kDispositionDrop);
        EXPECT_EQ(table.entries[nb].eventHandle, SignExtendHandle(events[nb]));
        // Checks the upper half against a literal, since the comparison above would also hold if
        // SignExtendHandle itself filled it with zeros.
        EXPECT_EQ(table.entries[nb].eventHandle >> 32, 0xFFFFFFFFu);
        EXPECT_EQ(table.entries[half + IndexOf(c)].notify, kNotifySignal);
        const DriverKeyEntry& ed = table.entries[half + IndexOf(d)];
        EXPECT_EQ(ed.notify, 0);
        EXPECT_EQ(ed.disposition, kDispositionPass);
    }

    // Back to Default: notify and disposition drop, the old handle stays; an unknown kind keeps all.
    p.Bind(SlotOfCode(b), BindingKind::Default);
    p.Bind(SlotOfCode(a), static_cast<BindingKind>(7));
    // Compiles into the same table instead of a fresh one, because what is tested is which parts
    // of an earlier result survive.
    CompileDriverKeyTable(table, p.block.get(), events);
    const int nb = IndexOf(b);
    EXPECT_EQ(table.entries[nb].notify, 0);
    EXPECT_EQ(table.entries[nb].disposition, kDispositionPass);
    EXPECT_EQ(table.entries[nb].eventHandle, SignExtendHandle(events[nb]));
    EXPECT_EQ(table.entries[IndexOf(a)].disposition, kDispositionDrop);

    // Reserved bytes stay zero.
    uint8_t raw[sizeof table];
    std::memcpy(raw, &table, sizeof table);
    for (int n = 0; n < kKeyEventCount; ++n) {
        // An entry is 24 bytes: notify at 0, disposition at 1, make code and flags within 4 to 7,
        // and the handle from 16. The offsets listed are the gaps between them.
        for (int off : {2, 3, 8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(raw[24 * n + off], 0);
    }
}

TEST(DriverKeyTable, BindableKeysAreDistinctAndMissTheOthers) {
    std::set<KeyCode> seen(kBindableKeys.begin(), kBindableKeys.end());
    // A set drops duplicates, so a size of 104 means that many different keys; with press and
    // release they make the 208 events.
    EXPECT_EQ(seen.size(), 104u);
    for (KeyCode other : {0x064, 0x15E, 0x120, 0x16E}) EXPECT_EQ(seen.count(other), 0u) << Hex(other);
}

// Numbers start at 1 for index 0 and are padded to two digits, not three. Index 207 is the last
// one, the release of the last key.
TEST(DriverKeyTable, EventNames) {
    EXPECT_EQ(KeyEventName(0), u"Tavvix_TW3_HB2700LX_Event_Main_01");
    EXPECT_EQ(KeyEventName(98), u"Tavvix_TW3_HB2700LX_Event_Main_99");
    EXPECT_EQ(KeyEventName(207), u"Tavvix_TW3_HB2700LX_Event_Main_208");
    EXPECT_EQ(AttachEventName(), u"Tavvix_TW3_HB2700LX_Event__DevAtt2");
}

// The engine copies the texts where the profile side placed them and never writes into its data.
TEST(ApplyRuntimeProfile, CopiesTextsAtTheOffsetsTheProfileSideLaidOut) {
    EngineFixture f;
    EditingProfile p;
    p.SetText(9, BindingKind::TypeText, u"xyz");
    p.SetText(3, BindingKind::RunProgram, u"ab");
    p.SetText(12, BindingKind::RemapKey, u"ignored"); // a stale text on another kind takes no room
    p.textBytes -= p.sizes[12];
    const EditingProfileView view = p.View();
    EXPECT_EQ(p.block->bindings[3].payload, 0u);
    EXPECT_EQ(p.block->bindings[9].payload, 6u);
    const ProfileBlock before = *p.block;
    ASSERT_EQ(f.engine->ApplyRuntimeProfile(view), 1);
    EXPECT_EQ(std::memcmp(&before, p.block.get(), sizeof before), 0);
    std::lock_guard lock(f.engine->Runtime().Lock());
    std::u16string text;
    EXPECT_EQ(f.engine->Runtime().Block()->bindings[9].payload, 6u);
    ASSERT_TRUE(f.engine->Runtime().TextAt(6, text));
    EXPECT_EQ(text, u"xyz");
    ASSERT_TRUE(f.engine->Runtime().TextAt(0, text));
    EXPECT_EQ(text, u"ab");
    EXPECT_EQ(f.engine->Runtime().Block()->header.textBytes, 14u);
}

TEST(ApplyRuntimeProfile, HeaderIsFinishedAsASaveDoes) {
    ProfileHeader h{};
    // Preset values show what finishing the header keeps and what it clears: 0xAB must still be at
    // byte 23, while byte 30 must come out as 0.
    h.reserved[3] = 0xAB;
    h.replaced = 1;
    FinishHeader(h, 2, 10, 0);
    uint8_t raw[32];
    std::memcpy(raw, &h, 32);
    // The total length is the 16448-byte block, two macro records of 5120 bytes and 10 bytes of
    // text, 26698 in all, stored low byte first.
    EXPECT_EQ(ReadLe32(raw + 8), 16448u + 2 * 5120u + 10u);
    EXPECT_EQ(raw[0], 'T');
    EXPECT_EQ(raw[23], 0xAB);
    EXPECT_EQ(raw[30], 0);
    // The last byte is the sum of the 31 before it, kept to 8 bits, so it has to be computed after
    // all other header fields are set.
    uint8_t sum = 0;
    for (int i = 0; i < 31; ++i) sum = static_cast<uint8_t>(sum + raw[i]);
    EXPECT_EQ(raw[31], sum);
}

TEST(ApplyRuntimeProfile, PushesTheWholeTableBehindThePrefix) {
    EngineFixture f;
    ASSERT_TRUE(f.engine->Runtime().CreateKeyEvents());
    EditingProfile p;
    p.AddMacro(5, {});
    p.SetText(0x1E, BindingKind::RunProgram, u"c:\\x.exe");
    p.block->header.reserved[3] = 0xAB;
    ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
    const auto commands = f.transport.Commands();
    ASSERT_EQ(commands.size(), 1u);
    // Commands() puts a marker code in place of a table sent without its prefix, so this line also
    // checks the prefix.
    EXPECT_EQ(commands[0].code, kIoctlSetKeyTable);
    ASSERT_EQ(commands[0].in.size(), 4992u);
    const DriverKeyTable table = f.engine->Runtime().TableCopy();
    EXPECT_EQ(std::memcmp(commands[0].in.data(), &table, 4992), 0);
    const int k = IndexOf(0x01E);
    // Reads the sent bytes at fixed offsets instead of through the struct, which pins the layout
    // the driver receives.
    EXPECT_EQ(commands[0].in[24 * k], kNotifySignal);
    EXPECT_EQ(commands[0].in[24 * k + 1], kDispositionDrop);
    EXPECT_EQ(ReadLe64(&commands[0].in[24 * k + 16]), SignExtendHandle(f.engine->Runtime().KeyEvents()[k]));
}

TEST(ApplyRuntimeProfile, LinkClosedBuildsTheProfileButSendsNothing) {
    EngineFixture f;
    ASSERT_TRUE(f.engine->Runtime().CreateKeyEvents());
    f.transport.present = false;
    EditingProfile p;
    p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030);
    EXPECT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
    // Requests() is used here because Commands() leaves prefixes out and would hide one sent on
    // its own.
    EXPECT_TRUE(f.transport.Requests().empty());
    EXPECT_EQ(f.engine->Runtime().TableCopy().entries[IndexOf(0x01E)].notify, 0); // not compiled yet
    f.transport.present = true;
    f.engine->PushDriverKeyTable(); // what the dispatcher does once the link opens
    EXPECT_EQ(f.engine->Runtime().TableCopy().entries[IndexOf(0x01E)].notify, kNotifySignal);
    EXPECT_EQ(f.transport.Commands().size(), 1u);
}

// A bound key whose event could not be made would be dropped by the driver with nothing to act
// on it: such a key goes to the driver as passing, the others as bound.
TEST(ApplyRuntimeProfile, KeyWithoutItsEventIsLeftToTheSystem) {
    // Refuses one event name and passes all other calls on, so the remaining keys get working
    // handles.
    class NoEventFor final : public EventPort {
    public:
        explicit NoEventFor(std::u16string missing) : missing_(std::move(missing)) {}
        Handle CreateNamedEvent(std::u16string_view name) noexcept override {
            return name == missing_ ? 0 : events_.CreateNamedEvent(name);
        }
        void CloseEvent(Handle e) noexcept override { events_.CloseEvent(e); }
        void SetEvent(Handle e) noexcept override { events_.SetEvent(e); }
        int WaitAny(const Handle* h, int n, uint32_t t) noexcept override { return events_.WaitAny(h, n, t); }

    private:
        InProcessEvents events_;
        std::u16string missing_;
    };
    // EngineFixture has its own event port built in, so this engine is put together by hand and
    // the library fakes must be reset here. The ports are declared before the engine and therefore
    // outlive it.
    FakeLibraries::Get().Reset();
    const int a = IndexOf(0x01E), b = IndexOf(0x030);
    NoEventFor events(KeyEventName(a));
    FakeTransport transport;
    FakeKeyState keyState;
    FakeUi ui;
    SteadyClock clock;
    Engine engine({events, clock, transport, keyState, nullptr}, ui, FakeLibraries::Get().Tables());
    // One missing event makes the call report failure, yet the other events have been created, as
    // the handle of key b shows below.
    EXPECT_FALSE(engine.Runtime().CreateKeyEvents());
    EditingProfile p;
    p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x02E);
    p.Bind(SlotOfCode(0x030), BindingKind::RemapKey, 0x02E);
    ASSERT_EQ(engine.ApplyRuntimeProfile(p.View()), 1);
    const auto commands = transport.Commands();
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_EQ(commands[0].in.size(), sizeof(DriverKeyTable));
    DriverKeyTable pushed;
    std::memcpy(&pushed, commands[0].in.data(), sizeof pushed);
    EXPECT_EQ(pushed.entries[a].notify, 0);
    EXPECT_EQ(pushed.entries[a].disposition, kDispositionPass);
    EXPECT_EQ(pushed.entries[kBindableKeyCount + a].notify, kNotifySignal); // its release has an event
    EXPECT_EQ(pushed.entries[b].notify, kNotifySignal);
    EXPECT_EQ(pushed.entries[b].eventHandle, SignExtendHandle(engine.Runtime().KeyEvents()[b]));
}

// Whichever allocation fails, the keys fall back to their own function: the table handed to the
// driver drops and signals nothing, and no text or program action reads a missing pool. The last
// round refuses nothing here: the profile side, short of memory for laying out its texts, hands no
// pool.
TEST(ApplyRuntimeProfile, AllocationFailureLeavesEveryKeyDefault) {
    constexpr size_t kNoRefusal = static_cast<size_t>(-1);
    for (size_t refuse : {size_t{16448}, size_t{2 * 5120}, size_t{6}, kNoRefusal}) {
        EngineFixture f;
        ASSERT_TRUE(f.engine->Runtime().CreateKeyEvents());
        EditingProfile p;
        p.AddMacro(1, {});
        p.AddMacro(2, {});
        p.SetText(SlotOfCode(0x01E), BindingKind::TypeText, u"ab");
        p.Bind(SlotOfCode(0x030), BindingKind::RemapKey, 0x02E);
        ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
        f.gate.refuse = refuse;
        EditingProfileView view = p.View();
        if (refuse == kNoRefusal) view.pool = nullptr;
        EXPECT_EQ(f.engine->ApplyRuntimeProfile(view), 0) << refuse;
        const auto commands = f.transport.Commands();
        ASSERT_EQ(commands.size(), 2u);
        for (int n = 0; n < kKeyEventCount; ++n) {
            EXPECT_EQ(commands[1].in[24 * n], 0);
            EXPECT_EQ(commands[1].in[24 * n + 1], kDispositionPass);
        }
        FakeLibraries::Get().Clear();
        for (KeyCode c : {0x01E, 0x030}) {
            f.engine->Dispatch().HandleKeyEvent(IndexOf(c));
            f.engine->Dispatch().HandleKeyEvent(kBindableKeyCount + IndexOf(c));
        }
        EXPECT_TRUE(FakeLibraries::Get().Log().empty()) << refuse;
    }
}

// An Apply while the console is locked reaches nobody's driver table; the unlock brings the
// table of the profile applied last.
TEST(SessionChange, ApplyWhileWithdrawnRebuildsAndTheRestorePushesIt) {
    EngineFixture f;
    ASSERT_TRUE(f.engine->Runtime().CreateKeyEvents());
    EditingProfile p;
    p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030);
    ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
    f.engine->OnSessionChange(kSessionLock);
    // Counted after the lock has sent its empty table, so both later comparisons measure what came
    // after the withdrawal.
    const size_t withdrawn = f.transport.Commands().size();
    ASSERT_TRUE(f.transport.Commands().back().in.empty());

    p.Bind(SlotOfCode(0x01E), BindingKind::Default);
    p.Bind(SlotOfCode(0x030), BindingKind::Blocked);
    EXPECT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
    EXPECT_EQ(f.transport.Commands().size(), withdrawn);
    FakeLibraries::Get().Clear();
    f.engine->Dispatch().HandleKeyEvent(IndexOf(0x030));
    EXPECT_TRUE(FakeLibraries::Get().Log().empty());

    f.engine->OnSessionChange(kSessionUnlock);
    const auto commands = f.transport.Commands();
    // Exactly one more command: the unlock sends the current table once and does not replay the
    // applies made in between.
    ASSERT_EQ(commands.size(), withdrawn + 1);
    ASSERT_EQ(commands.back().in.size(), sizeof(DriverKeyTable));
    DriverKeyTable pushed;
    std::memcpy(&pushed, commands.back().in.data(), sizeof pushed);
    // The two keys have swapped roles since the first Apply: 0x01E was remapped and now passes,
    // while 0x030 was free and is now dropped without a signal. The old table would fail both
    // checks.
    EXPECT_EQ(pushed.entries[IndexOf(0x01E)].disposition, kDispositionPass);
    EXPECT_EQ(pushed.entries[IndexOf(0x030)].disposition, kDispositionDrop);
    EXPECT_EQ(pushed.entries[IndexOf(0x030)].notify, 0);
}

// The table stands only while the session is connected to the console and unlocked, whatever the
// order in which Windows reports the two.
TEST(SessionChange, RestoresOnlyWhenConnectedAndUnlocked) {
    struct Step {
        uint32_t event;
        const char* expect; // "clear", "push" or ""
    };
    constexpr uint32_t kLock = kSessionLock, kUnlock = kSessionUnlock, kConnect = kSessionConsoleConnect,
                       kDisconnect = kSessionConsoleDisconnect, kRemoteConnect = 3, kRemoteDisconnect = 4, kLogon = 5;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } scripts[] = {
        {"Win+L", {{kLock, "clear"}, {kUnlock, "push"}}},
        // Fast user switching: the connect comes while the credential screen still shows.
        {"switch user and back", {{kLock, "clear"}, {kDisconnect, ""}, {kConnect, ""}, {kUnlock, "push"}}},
        {"lock, disconnect, unlock, connect", {{kLock, "clear"}, {kDisconnect, ""}, {kUnlock, ""}, {kConnect, "push"}}},
        {"disconnect, lock, unlock, connect", {{kDisconnect, "clear"}, {kLock, ""}, {kUnlock, ""}, {kConnect, "push"}}},
        {"repeated locks", {{kLock, "clear"}, {kLock, ""}, {kUnlock, "push"}, {kUnlock, ""}, {kLock, "clear"}}},
        {"repeated connects", {{kDisconnect, "clear"}, {kConnect, "push"}, {kConnect, ""}}},
        // Taken over from a remote desktop and given back: only the console's own events count.
        {"remote session", {{kDisconnect, "clear"}, {kRemoteConnect, ""}, {kRemoteDisconnect, ""}, {kConnect, "push"}}},
        {"stray events",
         {{kUnlock, ""}, {kConnect, ""}, {kLogon, ""}, {kLock, "clear"}, {kLogon, ""}, {kUnlock, "push"}}},
    };
    for (const auto& script : scripts) {
        EngineFixture f;
        f.engine->Link().Open();
        for (const Step& s : script.steps) {
            const size_t before = f.transport.Commands().size();
            f.engine->OnSessionChange(s.event);
            const auto commands = f.transport.Commands();
            const std::string got = commands.size() == before ? "" : commands.back().in.empty() ? "clear" : "push";
            EXPECT_EQ(got, s.expect) << script.name << ", event " << s.event;
        }
    }
}

} // namespace
} // namespace tw3::engine::test
