#include <gtest/gtest.h>

#include <algorithm>

#include "client/engine/key_targets.h"
#include "common/crelink_notification.h"
#include "common/macro_key_reports.h"
#include "common/protocol.h"
#include "tests/engine/engine_fakes.h"

namespace tw3::engine::test {
namespace {

using Log = std::vector<std::string>;

struct DispatchFixture : ::testing::Test {
    // The link is opened and the key events are created before any test applies a profile or
    // presses a key.
    DispatchFixture() {
        f.engine->Link().Open();
        f.engine->Runtime().CreateKeyEvents();
    }
    // Clearing afterwards drops the calls that applying the profile made itself, so the next Take
    // returns only what the keys caused.
    void Apply() {
        ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
        FakeLibraries::Get().Clear();
    }
    void Press(KeyCode c) { f.engine->Dispatch().HandleKeyEvent(IndexOf(c)); }
    // Releases follow the presses in the index range: the release of key i is event
    // kBindableKeyCount + i.
    void Release(KeyCode c) { f.engine->Dispatch().HandleKeyEvent(kBindableKeyCount + IndexOf(c)); }
    // Reading also empties the log, so each Take covers only the calls since the last one.
    Log Take() {
        Log l = FakeLibraries::Get().Log();
        FakeLibraries::Get().Clear();
        return l;
    }
    EngineFixture f;
    // Bindings stay in the profile until they are overwritten, so a second Apply in the same test
    // carries the earlier ones along.
    EditingProfile p;
};

// Press and release of a key bound to each special target, and to plain keys around 0x16E.
TEST_F(DispatchFixture, SpecialTargets) {
    struct Case {
        KeyCode target;
        Log press, release;
    };
    auto mouse = [](uint16_t flags) {
        return Log{"Mouse 0x2222 " + std::to_string(kMouseActionButtons) + " 0 " + Hex(flags)};
    };
    auto kemdo = [](uint32_t code) { return Log{"Kemdo " + Hex(code)}; };
    // The whole chord is sent on the press. For 'C' that is control down, 0x43 down, 0x43 up,
    // control up, so nothing is left held and the release has nothing to do.
    auto chord = [](char letter) {
        const std::string control = Hex(kVirtualKeyLeftControl), key = Hex(static_cast<uint32_t>(letter));
        return Log{"KeyDown " + control + " 1", "KeyDown " + key + " 1", "KeyUp " + key + " 1",
                   "KeyUp " + control + " 1"};
    };
    // Only the mouse buttons and the ordinary keys have a release half. The other targets finish
    // on the press, and their empty release log requires that letting go makes no call.
    const std::vector<Case> cases = {
        {kTargetMouseLeft, mouse(kMouseLeftButtonDown), mouse(kMouseLeftButtonUp)},
        {kTargetMouseRight, mouse(kMouseRightButtonDown), mouse(kMouseRightButtonUp)},
        {kTargetMouseMiddle, mouse(kMouseMiddleButtonDown), mouse(kMouseMiddleButtonUp)},
        {kTargetDoubleClick, {"LeftClick 2"}, {}},
        {kTargetScrollLeft, kemdo(kemdo::kCodeScrollLeft), {}},
        {kTargetScrollRight, kemdo(kemdo::kCodeScrollRight), {}},
        {kTargetZoomOut, kemdo(kemdo::kCodeZoomOut), {}},
        {kTargetZoomIn, kemdo(kemdo::kCodeZoomIn), {}},
        {kTargetCopy, chord('C'), {}},
        {kTargetCut, chord('X'), {}},
        {kTargetPaste, chord('V'), {}},
        {kTargetMinimise, kemdo(kemdo::kCodeMinimise), {}},
        {kTargetMaximise, kemdo(kemdo::kCodeMaximise), {}},
        {kTargetWordProcessor, kemdo(kemdo::kCodeStartWordProcessor), {}},
        {kTargetSpreadsheet, kemdo(kemdo::kCodeStartSpreadsheet), {}},
        {kTargetPresentation, kemdo(kemdo::kCodeStartPresentation), {}},
        {kTargetCalendar, kemdo(kemdo::kCodeStartCalendar), {}},
        {0x17F, {}, {}},                                         // no such function: nothing at all
        {0x26E, kemdo(kemdo::kCodeScrollLeft), {}},              // folds onto the row of 0x16E
        {0x16D, {"Key 0x1111 0x16D 0"}, {"Key 0x1111 0x16D 1"}}, // below the targets: an ordinary key
        {0x030, {"Key 0x1111 0x30 0"}, {"Key 0x1111 0x30 1"}},
    };
    // Each pass rebinds the same slot and ends with a release, so no target is still held when the
    // next profile is applied.
    for (const Case& c : cases) {
        p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, c.target);
        Apply();
        Press(0x01E);
        EXPECT_EQ(Take(), c.press) << Hex(c.target);
        Release(0x01E);
        EXPECT_EQ(Take(), c.release) << Hex(c.target);
    }
}

TEST_F(DispatchFixture, HeldKeysActOnceAndOnlyRemapActsOnRelease) {
    p.SetText(SlotOfCode(0x030), BindingKind::RunProgram, u"c:\\p.exe");
    // An empty text is still a binding: the press must make its call, with nothing between the
    // brackets.
    p.SetText(SlotOfCode(0x02E), BindingKind::TypeText, u"");
    p.Bind(SlotOfCode(0x020), BindingKind::PlayMacro, 0x10007);
    p.Bind(SlotOfCode(0x012), BindingKind::Blocked);
    Apply();
    // Three presses without a release are one held key repeating, so the program is started once.
    for (int repeat = 0; repeat < 3; ++repeat) Press(0x030);
    Release(0x030);
    EXPECT_EQ(Take(), (Log{"Kemdo2 0x282 [c:\\p.exe] 0"}));
    Press(0x02E);
    Release(0x02E);
    EXPECT_EQ(Take(), (Log{"Kemdo2 0x291 [] 0"}));
    // The second press is a repeat and is dropped. The release arms the key again, so the last
    // press queues the second request.
    Press(0x020);
    Press(0x020);
    Release(0x020);
    Press(0x020);
    EXPECT_EQ(f.engine->Player().QueuedRequests(), 2u); // macro 7 is queued though the profile has none
    Press(0x012);
    Release(0x012);
    Press(0x01F); // Default
    EXPECT_TRUE(Take().empty());
    // Both indices lie outside the event range. Nothing is checked after them, so the test asks
    // only that the calls return.
    f.engine->Dispatch().HandleKeyEvent(208);
    f.engine->Dispatch().HandleKeyEvent(-1);
}

TEST_F(DispatchFixture, TargetHeldAcrossAProfileChangeIsReleased) {
    p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x171);
    p.Bind(SlotOfCode(0x030), BindingKind::RemapKey, 0x02A);
    Apply();
    Press(0x01E);
    Press(0x030);
    EXPECT_EQ(FakeLibraries::Get().Buttons().size(), 1u);
    // The new profile leaves A to the system: the driver will not signal A's release, so its
    // button goes up with the compile. B now sends another key: its release lets go of Shift.
    p.Bind(SlotOfCode(0x01E), BindingKind::Default);
    p.Bind(SlotOfCode(0x030), BindingKind::RemapKey, 0x01D);
    // Called directly, without the clearing that Apply adds, because the next lines read what the
    // fakes still hold right after the change.
    ASSERT_EQ(f.engine->ApplyRuntimeProfile(p.View()), 1);
    EXPECT_TRUE(FakeLibraries::Get().Buttons().empty());
    // The release must undo what the press sent, 0x02A, and not the new binding 0x01D, so the
    // target has to be remembered from the press.
    Release(0x030);
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());

    // Withdrawing the table (session lock) lets go of whatever is still held.
    Press(0x030);
    EXPECT_EQ(FakeLibraries::Get().Pressed(), (std::set<uint32_t>{0x01D}));
    f.engine->OnSessionChange(kSessionLock);
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
    EXPECT_FALSE(f.engine->Dispatch().IsKeyDown(IndexOf(0x030)));
    Press(0x030); // signalled before the table went: no release would follow, so it does nothing
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
    f.engine->OnSessionChange(kSessionUnlock);
    // If the ignored press had left the key marked as held, this one could be taken for a repeat
    // and send nothing.
    Press(0x030);
    EXPECT_EQ(FakeLibraries::Get().Pressed(), (std::set<uint32_t>{0x01D}));
}

TEST_F(DispatchFixture, MacroKeysFollowTheBank) {
    // Each bank has five slots, so a key's slot is the first one plus 5 times the bank plus the
    // key's number. B1 is 5 * 1 + 0 = 5 and A2 is 5 * 0 + 1 = 1.
    p.Bind(kMacroKeySlotFirst + 5, BindingKind::RemapKey, 0x02A);            // B1
    p.Bind(kMacroKeySlotFirst + 0, BindingKind::RemapKey, kTargetMouseLeft); // A1: a target sent as a key
    p.Bind(kMacroKeySlotFirst + 1, BindingKind::PlayMacro, 3);               // A2
    Apply();
    constexpr uint32_t kReport = kNotifyReportReceived;
    // The release report does not say which key went up, so the engine has to remember what the
    // last macro key pressed.
    FakeNotification bank(kReport, kKeysRequestTag, kMacroKeyReportBank),
        b1(kReport, kKeysRequestTag, kMacroKeyReportFirst), up(kReport, kKeysRequestTag, kMacroKeyReportRelease),
        wrongTag(kReport, kLedRequestTag, kMacroKeyReportFirst),
        wrongKind(kNotifyWriteDone, kKeysRequestTag, kMacroKeyReportFirst);
    EXPECT_EQ(f.engine->MacroKeys().HandleNotification(&b1.notification), 1);
    EXPECT_EQ(Take(), (Log{"Key 0x1111 " + Hex(kTargetMouseLeft) + " 0"}));
    f.engine->MacroKeys().HandleNotification(&up.notification);
    EXPECT_EQ(Take(), (Log{"Key 0x1111 " + Hex(kTargetMouseLeft) + " 1"}));
    // Reports with another tag or kind, and a null pointer, also return 1. Only the empty log
    // shows that they were ignored.
    EXPECT_EQ(f.engine->MacroKeys().HandleNotification(&wrongTag.notification), 1);
    EXPECT_EQ(f.engine->MacroKeys().HandleNotification(&wrongKind.notification), 1);
    EXPECT_EQ(f.engine->MacroKeys().HandleNotification(nullptr), 1);
    EXPECT_TRUE(Take().empty());

    // Leaves an LED request outstanding, so that the bank key below has one to delete.
    f.engine->MacroKeys().WriteBankReport();
    Take();
    f.engine->MacroKeys().HandleNotification(&bank.notification);
    EXPECT_EQ(f.engine->MacroKeys().Bank(), 1);
    const Log bankLog = Take();
    ASSERT_EQ(bankLog.size(), 2u);
    EXPECT_EQ(bankLog[0].rfind("DeleteUnit ", 0), 0u); // the previous LED request goes first
    // The second byte follows the bank: 2 for bank 0 and 3 for bank 1. Searching backwards from
    // position 0 makes this a prefix test, which leaves the request's id open.
    EXPECT_EQ(bankLog[1].rfind("StatusWrite 0x8 0x4C4544 2 {5,3}", 0), 0u);
    EXPECT_EQ(f.ui.banks, (std::vector<int>{1}));

    f.engine->MacroKeys().HandleNotification(&b1.notification); // now B1
    EXPECT_EQ(FakeLibraries::Get().Pressed(), (std::set<uint32_t>{0x02A}));
    f.engine->MacroKeys().HandleNotification(&bank.notification); // back to A while B1 is held
    // The current bank is A again, yet the release must let go of B1's 0x02A. Looking the key up
    // in the current bank would find A1 and leave 0x02A pressed.
    f.engine->MacroKeys().HandleNotification(&up.notification);
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());

    FakeNotification a2(kReport, kKeysRequestTag, kMacroKeyReportFirst + 1);
    f.engine->MacroKeys().HandleNotification(&a2.notification);
    EXPECT_EQ(f.engine->Player().QueuedRequests(), 1u);
}

// A console that is locked or switched away from takes nothing from the macro keys: presses and the
// bank key do nothing, playback stops, and what a press before the lock sent is let go of. Only the
// unlock after the return brings them back, with the bank report written again.
TEST_F(DispatchFixture, MacroKeysDoNothingWhileTheSessionIsAway) {
    p.Bind(kMacroKeySlotFirst + 0, BindingKind::RemapKey, 0x02A); // A1
    p.Bind(kMacroKeySlotFirst + 1, BindingKind::PlayMacro, 3);    // A2
    p.SetText(kMacroKeySlotFirst + 2, BindingKind::TypeText, u"pw");
    Apply();
    f.engine->MacroKeys().WriteBankReport();
    constexpr uint32_t kReport = kNotifyReportReceived;
    FakeNotification a1(kReport, kKeysRequestTag, kMacroKeyReportFirst),
        a2(kReport, kKeysRequestTag, kMacroKeyReportFirst + 1), a3(kReport, kKeysRequestTag, kMacroKeyReportFirst + 2),
        bank(kReport, kKeysRequestTag, kMacroKeyReportBank), up(kReport, kKeysRequestTag, kMacroKeyReportRelease);
    auto report = [&](FakeNotification& n) { f.engine->MacroKeys().HandleNotification(&n.notification); };
    report(a1);
    report(a2);
    ASSERT_EQ(FakeLibraries::Get().Pressed(), (std::set<uint32_t>{0x02A}));
    ASSERT_EQ(f.engine->Player().QueuedRequests(), 1u);

    // Fast user switching: lock, disconnect, and later connect while the credential screen shows.
    f.engine->OnSessionChange(kSessionLock);
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
    EXPECT_EQ(f.engine->Player().QueuedRequests(), 0u);
    f.engine->OnSessionChange(kSessionConsoleDisconnect);
    f.engine->OnSessionChange(kSessionConsoleConnect);
    Take();
    for (FakeNotification* n : {&a1, &a2, &a3, &bank, &up, &a1}) report(*n);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(f.engine->Player().QueuedRequests(), 0u);
    EXPECT_EQ(f.engine->MacroKeys().Bank(), 0);
    EXPECT_TRUE(f.ui.banks.empty());
    report(up); // A1's press above did nothing: its release has nothing to let go of
    EXPECT_TRUE(Take().empty());

    f.engine->OnSessionChange(kSessionUnlock);
    const Log restored = Take();
    EXPECT_NE(std::find_if(restored.begin(), restored.end(),
                           [](const std::string& l) { return l.rfind("StatusWrite 0x8 0x4C4544 2 {5,2}", 0) == 0; }),
              restored.end());
    report(a1);
    EXPECT_EQ(FakeLibraries::Get().Pressed(), (std::set<uint32_t>{0x02A}));
    report(up);
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
    report(a3);
    EXPECT_EQ(Take().back(), "Kemdo2 " + Hex(kemdo::kCodeTypeText) + " [pw] 0");
}

TEST_F(DispatchFixture, BankKeyRefusedWhileAMacroKeyIsEdited) {
    Apply();
    // With the first bank report already written, an accepted bank key would log a delete and a
    // write. The refusal must come before either of them.
    f.engine->MacroKeys().WriteBankReport();
    Take();
    f.ui.editingMacroKey = true;
    FakeNotification bank(kNotifyReportReceived, kKeysRequestTag, kMacroKeyReportBank);
    f.engine->MacroKeys().HandleNotification(&bank.notification);
    EXPECT_EQ(f.engine->MacroKeys().Bank(), 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(f.ui.messages, (std::vector<std::u16string>{u"正在编辑宏按键，不可以切换宏指示灯"}));
    EXPECT_TRUE(f.ui.banks.empty());
}

TEST(MacroKeys, ReportBeforeAnyProfileIsIgnoredAndTimeChangeRewritesTheBank) {
    EngineFixture f;
    FakeNotification b1(kNotifyReportReceived, kKeysRequestTag, kMacroKeyReportFirst);
    f.engine->MacroKeys().HandleNotification(&b1.notification);
    EXPECT_TRUE(FakeLibraries::Get().Log().empty());
    f.engine->MacroKeys().WriteBankReport();
    f.engine->MacroKeys().OpenRead();
    f.engine->OnTimeChange();
    // The first delete of each kind names id 0, as no request exists yet. The time change replaces
    // only the LED request: id 1 is deleted and the same bank is written as id 3, while the read
    // with id 2 stays.
    EXPECT_EQ(FakeLibraries::Get().Log(),
              (Log{"DeleteUnit 0", "StatusWrite 0x8 0x4C4544 2 {5,2} id 1", "DeleteUnit 0",
                   "AsyncRead 0xC 0x434F4E53 id 2", "DeleteUnit 1", "StatusWrite 0x8 0x4C4544 2 {5,2} id 3"}));
}

// A scripted wait: each call returns the next answer and records the group it was given.
class ScriptedEvents final : public EventPort {
public:
    Handle CreateNamedEvent(std::u16string_view) noexcept override { return 0; }
    void CloseEvent(Handle) noexcept override {}
    void SetEvent(Handle) noexcept override {}
    // Answers are used up from the front, and an empty script means a timeout. The wait starts
    // over after timeouts, so each script has to end with a hit or a failure.
    int WaitAny(const Handle* handles, int count, uint32_t timeout) noexcept override {
        groups.push_back({static_cast<int>(handles[0]), count, static_cast<int>(timeout)});
        const int r = answers.empty() ? kWaitTimedOut : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return r;
    }
    std::vector<int> answers;
    std::vector<std::array<int, 3>> groups; // first handle, count, timeout
};

TEST(WaitAnyKeyEvent, CyclesGroupsOfSixtyFour) {
    Handle handles[208];
    // Each handle's value is its own index, so the first handle recorded for a group tells where
    // that group starts.
    for (int i = 0; i < 208; ++i) handles[i] = static_cast<Handle>(i);
    ScriptedEvents events;
    // 208 handles make three groups of 64 and one of 16. Four timeouts finish a round, the fifth
    // is group 0 again, and the answer 5 falls in the group that starts at 64, giving 69.
    events.answers = {kWaitTimedOut, kWaitTimedOut, kWaitTimedOut, kWaitTimedOut, kWaitTimedOut, 5};
    EXPECT_EQ(WaitAnyKeyEvent(events, 208, handles), 64 + 5);
    const std::vector<std::array<int, 3>> expected = {{0, 64, 15},   {64, 64, 15}, {128, 64, 15},
                                                      {192, 16, 15}, {0, 64, 15},  {64, 64, 15}};
    EXPECT_EQ(events.groups, expected);
    // The last call ended in the second group, but this one must begin at group 0 again: three
    // timeouts lead to the group at 192, and 192 + 15 = 207 is the last handle.
    events.answers = {kWaitTimedOut, kWaitTimedOut, kWaitTimedOut, 15};
    EXPECT_EQ(WaitAnyKeyEvent(events, 208, handles), 207);
    // A failed wait ends the call with -1 and is not passed over like a timeout.
    events.answers = {kWaitTimedOut, kWaitFailed};
    EXPECT_EQ(WaitAnyKeyEvent(events, 208, handles), -1);
}

} // namespace
} // namespace tw3::engine::test
