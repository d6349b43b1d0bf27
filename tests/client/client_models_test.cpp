// The client's portable decisions: which binding a key button edits, how a start ends, the browser
// command of the address fallback, and the tray icon's choice.
#include <gtest/gtest.h>

#include <set>

#include "client/app/start_decisions.h"
#include "client/ui/main_window/main_keys.h"
#include "client/ui/main_window/tray_model.h"
#include "client/ui/model/tray_clicks.h"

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
    for (const Case& c : cases) EXPECT_EQ(app::BrowserCommandLine(c.command, L"http://a/"), c.line);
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

} // namespace
