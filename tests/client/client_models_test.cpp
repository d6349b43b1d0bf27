// The client's portable decisions: which binding a key button edits, how a start ends, the browser
// command of the address fallback, and the tray icon's choice.
#include <gtest/gtest.h>

#include <set>

#include "client/app/fault_log.h"
#include "client/app/start_decisions.h"
#include "client/records/profile_records.h"
#include "client/ui/main_window/binding_tips.h"
#include "client/ui/main_window/main_keys.h"
#include "client/ui/main_window/tray_model.h"
#include "client/ui/model/browser_command.h"
#include "client/ui/model/program_in_front.h"
#include "client/ui/model/tray_clicks.h"
#include "client/ui/model/tray_presence.h"

namespace {

using namespace tw3;

TEST(MainKeys, ButtonsEditTheSlotsOfTheirKeys) {
    struct Case {
        int control;
        bool bankB;
        std::optional<int> slot;
    } cases[] = {
        {1093, false, 0x45},                                      // Pause
        {1104, false, 0xC5},                                      // Num Lock
        {1091, false, 0xB7},                                      // Print Screen
        {1118, false, 0x9C},                                      // keypad Enter
        {1058, true, 0x1E},                                       // A, whatever the bank
        {1003, false, 0x103},                                     // macro key 4 in bank A
        {1003, true, 0x108},                                      // and in bank B
        {1000, true, 0x105},         {1121, false, std::nullopt}, // the link is no key
        {1009, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::BindingSlotOfControl(c.control, c.bankB), c.slot) << "control " << c.control;
}

TEST(MainKeys, EveryKeyHasItsOwnButtonAndSlot) {
    std::set<int> controls, slots;
    for (uint16_t id : ui::kKeyControls) {
        controls.insert(id);
        const auto slot = ui::BindingSlotOfControl(id, false);
        ASSERT_TRUE(slot.has_value()) << id;
        EXPECT_LT(*slot, 0x100) << id;
        slots.insert(*slot);
    }
    EXPECT_EQ(controls.size(), ui::kKeyControls.size());
    EXPECT_EQ(slots.size(), ui::kKeyControls.size());
    EXPECT_EQ(controls.count(1000) + controls.count(1004) + controls.count(1121), 0u);
}

TEST(StartDecisions, KillNeverStartsAClientAndAnotherOwnerAlwaysEndsTheStart) {
    using app::MutexState;
    using app::StartAction;
    struct Case {
        bool kill;
        MutexState mutex;
        StartAction action;
    } cases[] = {
        {true, MutexState::Created, StartAction::KillAndEnd}, {true, MutexState::OtherOwns, StartAction::KillAndEnd},
        {true, MutexState::Failed, StartAction::KillAndEnd},  {false, MutexState::OtherOwns, StartAction::OpenAndEnd},
        {false, MutexState::Created, StartAction::Run},       {false, MutexState::Failed, StartAction::Run},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::DecideStart(c.kill, c.mutex), c.action) << c.kill << " " << static_cast<int>(c.mutex);
}

TEST(StartDecisions, KillArgumentInAnyLetterCase) {
    EXPECT_TRUE(app::HasKillArgument({L"/Kill"}));
    EXPECT_TRUE(app::HasKillArgument({L"-x", L"/kILL"}));
    EXPECT_FALSE(app::HasKillArgument({L"/Killer"}));
    EXPECT_FALSE(app::HasKillArgument({L"Kill", L"/K"}));
    EXPECT_FALSE(app::HasKillArgument({}));
}

TEST(BrowserCommand, CutAtThePlaceholder) {
    struct Case {
        const wchar_t* command;
        const wchar_t* line;
    } cases[] = {
        {L"\"C:\\B\\b.exe\" -url \"%1\" -new", L"\"C:\\B\\b.exe\" -url  http://a/"},
        {L"C:\\B\\b.exe %1", L"C:\\B\\b.exe  http://a/"},
        {L"\"C:\\B\\b.exe\"", L"\"C:\\B\\b.exe\" http://a/"},
        // The quoted form wins over an earlier bare one only when quoted.
        {L"b.exe %1 \"%1\"", L"b.exe %1  http://a/"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::BrowserCommandLine(c.command, L"http://a/"), c.line);
}

TEST(TrayIconChoice, PlaybackReturnsToTheLastReportedLinkState) {
    using Mode = ui::TrayIconChoice::Mode;
    ui::TrayIconChoice tray;
    EXPECT_EQ(tray.Show(Mode::Remember, ui::kIconApp), 0); // already shown
    EXPECT_EQ(tray.Show(Mode::Playing, 0), ui::kIconPlaying);
    EXPECT_EQ(tray.Show(Mode::Playing, 0), 0);
    // The link attaches while the macro plays: shown at once, and kept after playback.
    EXPECT_EQ(tray.Show(Mode::Remember, ui::kIconAttached), ui::kIconAttached);
    EXPECT_EQ(tray.Show(Mode::Playing, 0), ui::kIconPlaying);
    EXPECT_EQ(tray.Show(Mode::Remember, 0), ui::kIconAttached);
    EXPECT_EQ(tray.Current(), ui::kIconAttached);
}

TEST(TrayClicks, ASingleClickActsOnlyAfterTheDoubleClickTime) {
    ui::TrayClicks clicks;
    EXPECT_FALSE(clicks.Fire(0)); // nothing waits
    clicks.Down(1000, 500);
    EXPECT_EQ(clicks.Remaining(1200), 300u);
    EXPECT_FALSE(clicks.Fire(1499)); // a timer that comes early acts later, not now
    EXPECT_TRUE(clicks.Fire(1500));
    EXPECT_FALSE(clicks.Fire(2000)); // once
    // A double click within the time cancels the single click for good.
    clicks.Down(3000, 500);
    clicks.DoubleClick();
    EXPECT_FALSE(clicks.Fire(3600));
    // A second button-down starts the wait again.
    clicks.Down(4000, 500);
    clicks.Down(4400, 500);
    EXPECT_FALSE(clicks.Fire(4600));
    EXPECT_TRUE(clicks.Fire(4900));
}

// A notification area as Windows' behaves around logon: while it is not ready every call fails; a
// "slow" shell takes an add but answers after its timeout (the call fails, the entry exists); an
// add of an entry it has fails; a restart forgets every entry.
class FakeTrayShell final : public ui::TrayPresence::Shell {
public:
    enum class Mood { Ready, Refusing, Slow };
    Mood mood = Mood::Refusing;
    int entries = 0; // never more than one for a well-behaved client
    int calls = 0;

    bool Notify(ui::TrayPresence::Call call) override {
        using Call = ui::TrayPresence::Call;
        ++calls;
        if (mood == Mood::Refusing) return false;
        switch (call) {
        case Call::Add:
            if (entries > 0) return false;
            ++entries;
            return mood == Mood::Ready;
        case Call::Modify: return entries > 0 && mood == Mood::Ready;
        case Call::Delete:
            if (entries == 0) return false;
            --entries;
            return true;
        }
        return false;
    }
};

TEST(TrayPresence, AnEntryRefusedAtLogonIsAddedOnceTheShellIsReady) {
    FakeTrayShell shell;
    ui::TrayPresence tray(shell);
    EXPECT_FALSE(tray.Want(0));
    EXPECT_TRUE(tray.Retrying());
    tray.Tick(2000);
    tray.Tick(4000);
    EXPECT_FALSE(tray.Shown());
    // The icon and tip change meanwhile: nothing to modify, the add carries them later.
    EXPECT_FALSE(tray.Update(5000));
    shell.mood = FakeTrayShell::Mood::Ready;
    tray.Tick(6000);
    EXPECT_TRUE(tray.Shown());
    EXPECT_FALSE(tray.Retrying());
    EXPECT_EQ(shell.entries, 1);
    EXPECT_TRUE(tray.Update(7000));
}

TEST(TrayPresence, ATimedOutAddIsFoundByTheModifyAndNeverDoubled) {
    FakeTrayShell shell;
    shell.mood = FakeTrayShell::Mood::Slow;
    ui::TrayPresence tray(shell);
    EXPECT_FALSE(tray.Want(0)); // the shell took it but answered late
    shell.mood = FakeTrayShell::Mood::Ready;
    tray.Tick(2000);
    EXPECT_TRUE(tray.Shown());
    EXPECT_EQ(shell.entries, 1);
    tray.Remove();
    EXPECT_EQ(shell.entries, 0);
}

TEST(TrayPresence, RetriesEndAfterTwoMinutesAndStartAgainWhenTheShellRestarts) {
    FakeTrayShell shell;
    ui::TrayPresence tray(shell);
    tray.Want(0);
    for (uint64_t t = 2000; t <= ui::TrayPresence::kRetryForMs; t += ui::TrayPresence::kRetryMs) tray.Tick(t);
    EXPECT_FALSE(tray.Retrying());
    const int before = shell.calls;
    tray.Tick(200000);
    EXPECT_EQ(shell.calls, before); // given up: no more calls
    // Explorer comes up late and says so: the entry goes in.
    shell.mood = FakeTrayShell::Mood::Ready;
    tray.ShellRestarted(300000);
    EXPECT_TRUE(tray.Shown());
    // A later restart forgets the entry: it is added back, once.
    shell.entries = 0;
    tray.ShellRestarted(400000);
    EXPECT_TRUE(tray.Shown());
    EXPECT_EQ(shell.entries, 1);
}

TEST(TrayPresence, AnEntryLostBehindOurBackComesBackAndExitDeletesWhatWasWanted) {
    FakeTrayShell shell;
    shell.mood = FakeTrayShell::Mood::Ready;
    ui::TrayPresence tray(shell);
    EXPECT_TRUE(tray.Want(0));
    shell.entries = 0; // the shell dropped it
    EXPECT_FALSE(tray.Update(1000));
    EXPECT_TRUE(tray.Retrying());
    tray.Tick(3000);
    EXPECT_TRUE(tray.Shown());
    // An exit while the last add seemed to fail still deletes the entry the shell may hold.
    shell.mood = FakeTrayShell::Mood::Slow;
    shell.entries = 0;
    tray.ShellRestarted(4000);
    EXPECT_FALSE(tray.Shown());
    shell.mood = FakeTrayShell::Mood::Ready;
    tray.Remove();
    EXPECT_EQ(shell.entries, 0);
    EXPECT_FALSE(tray.Wanted());
    const int before = shell.calls;
    tray.Remove();
    tray.Tick(10000);
    EXPECT_EQ(shell.calls, before); // nothing wanted, nothing called
}

TEST(ProgramInFront, APackagedProgramIsTheOneItsFrameHosts) {
    using V = std::vector<std::u16string>;
    struct Case {
        std::u16string frame;
        V children;
        std::u16string program;
    } cases[] = {
        {u"notepad.exe", {u"other.exe"}, u"notepad.exe"},                      // a plain window: its own program
        {u"ApplicationFrameHost.exe", {u"Calculator.exe"}, u"Calculator.exe"}, // a Store program's frame
        {u"applicationframehost.EXE", {u"", u"ApplicationFrameHost.exe", u"Photos.exe"}, u"Photos.exe"},
        {u"ApplicationFrameHost.exe", {}, u"ApplicationFrameHost.exe"}, // nothing hosted yet
        {u"ApplicationFrameHost.exe", {u"ApplicationFrameHost.exe"}, u"ApplicationFrameHost.exe"},
        {u"ApplicationFrameHost.exe.bak", {u"x.exe"}, u"ApplicationFrameHost.exe.bak"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::ProgramInFront(c.frame, c.children), c.program);
}

TEST(BindingTips, SayWhatTheKeyDoesInTheDialogsWords) {
    const ui::MacroNameOf macros = [](uint16_t id) -> std::optional<std::u16string> {
        if (id == 7) return u"宏 1";
        return std::nullopt;
    };
    const auto kind = [](BindingKind k) { return static_cast<uint16_t>(k); };
    struct Case {
        uint16_t kind;
        uint32_t payload;
        std::u16string text, tip;
    } cases[] = {
        {kind(BindingKind::Default), 0, u"", u""},
        {99, 0, u"", u""}, // a kind from a newer file: nothing to say
        {kind(BindingKind::Blocked), 0, u"", u"无功能(屏蔽按键)"},
        {kind(BindingKind::RemapKey), 0x10030, u"", u"分配新按键: B"}, // only the low 16 bits name the key
        {kind(BindingKind::RunProgram), 0, u"C:\\x.exe", u"启动程序: C:\\x.exe"},
        {kind(BindingKind::RunProgram), 0, u"C:\\Program Files\\Some Vendor\\Tools\\Bin\\x.exe",
         u"启动程序: C:\\...\\x.exe"},
        {kind(BindingKind::PlayMacro), 7, u"", u"播放宏: 宏 1"},
        {kind(BindingKind::PlayMacro), 8, u"", u"播放宏"}, // the macro is gone
        {kind(BindingKind::StopMacro), 0, u"", u"停止播放中的宏"},
        {kind(BindingKind::TypeText), 0, u"你好", u"播放文字块: 你好"},
        {kind(BindingKind::TypeText), 0, u"你好，这是一段很长很长很长很长的文字块内容",
         u"播放文字块: 你好，这是一段很长很长很长很长的文字块内..."},
        {kind(BindingKind::TypeText), 0, u"a\r\nb", u"播放文字块: a  b"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::BindingTip(c.kind, c.payload, c.text, macros), c.tip) << c.kind;
}

TEST(BindingTips, ShorteningKeepsCharactersWhole) {
    // A character outside the basic plane is two units: the cut never parts them.
    const std::u16string text = u"abc\U0001F600def";
    EXPECT_EQ(ui::ShortenedText(text, 4), u"abc...");
    EXPECT_EQ(ui::ShortenedText(text, 5), u"abc\U0001F600...");
    EXPECT_EQ(ui::ShortenedText(text, 8), text);
    // A file name too long for the tip is cut at its end; a path without folders is cut plainly.
    EXPECT_EQ(ui::ShortenedPath(u"C:\\a\\" + std::u16string(50, u'n') + u".exe", 12), u"C:\\...\\nnnnn...");
    EXPECT_EQ(ui::ShortenedPath(u"abcdefgh", 4), u"abcd...");
}

TEST(FaultLog, OneWholeLineAFaultOrNothing) {
    const app::FaultTime t{2026, 12, 18, 22, 3, 4, 56};
    char line[128];
    ASSERT_GT(app::FormatExceptionLine(t, 0xC0000005, 0x40123A, 52, line, sizeof line), 0u);
    EXPECT_STREQ(line, "2026-12-18 22:03:04.056 exception C0000005 at 0x0040123A thread 52\r\n");
    ASSERT_GT(app::FormatExceptionLine(t, 0x80000003, 0x7FF612345678, 1, line, sizeof line), 0u);
    EXPECT_STREQ(line, "2026-12-18 22:03:04.056 exception 80000003 at 0x7FF612345678 thread 1\r\n");
    ASSERT_GT(app::FormatSignalLine(t, 22, 7, line, sizeof line), 0u);
    EXPECT_STREQ(line, "2026-12-18 22:03:04.056 signal 22 thread 7\r\n");
    // A buffer too small gets no half line.
    char small[20];
    EXPECT_EQ(app::FormatExceptionLine(t, 1, 2, 3, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(app::FormatSignalLine(t, 6, 1, nullptr, 0), 0u);
    // The log starts over once it has grown to its bound.
    EXPECT_FALSE(app::FaultLogStartsOver(app::kFaultLogMaxBytes - 1));
    EXPECT_TRUE(app::FaultLogStartsOver(app::kFaultLogMaxBytes));
}

} // namespace
