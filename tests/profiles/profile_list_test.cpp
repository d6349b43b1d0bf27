// The profile list in the settings store, the profile menu model and the quick switch.
#include <gtest/gtest.h>

#include "client/profiles/profile_messages.h"
#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

using test::DefaultFileBytes;

// Checks how the settings store's text values become a profile list, a menu and a switch of the
// active profile. The fixture writes paths from PROFILE01 upwards, their count into PROFILE00 and
// the active index into ACTIVE; values beyond a shorter new list stay. That index counts from 0,
// with -1 for the built-in profile, so index 1 is value PROFILE02, command 9002 and menu position
// 3. The switch tests start from three existing files and watch the store, engine, window and
// dialogs together.
void SetList(MemorySettingsStore& s, std::initializer_list<const char16_t*> paths, const char16_t* active) {
    int i = 0;
    for (const char16_t* p : paths) s.values[ProfileValueName(++i)] = p;
    s.values[u"PROFILE00"] = DecimalText(i);
    s.values[u"ACTIVE"] = active;
}

TEST(ProfileList, FreshInstallationShowsOnlyTheBuiltInProfile) {
    MemorySettingsStore s;
    const ProfileMenu menu = BuildProfileMenu(s);
    // Even an empty list gives two items: the built-in profile, and an entry with command 0 that
    // stands before any listed files.
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].command, 9000);
    EXPECT_EQ(menu.items[0].text, u"<默认情景模式>");
    EXPECT_TRUE(menu.items[0].checked);
    EXPECT_EQ(menu.items[1].command, 0);
    EXPECT_EQ(menu.activeName, u"<默认情景模式>");
    EXPECT_EQ(menu.tooltip, u"当前情景模式: <默认情景模式>");
    // Building the menu also writes to the store: a missing count is stored as 0.
    EXPECT_EQ(s.values.at(u"PROFILE00"), u"0");
    EXPECT_EQ(profilePath(s, 4), u"NA");
}

TEST(ProfileList, ValueNamesAndNumbers) {
    EXPECT_EQ(ProfileValueName(0), u"PROFILE00");
    EXPECT_EQ(ProfileValueName(7), u"PROFILE07");
    EXPECT_EQ(ProfileValueName(100), u"PROFILE100");
    {
        // "ACTIVE" is whatever the registry holds: the largest index names the position after it.
        MemorySettingsStore far;
        // The value number is the index plus one, here 2147483648, which no longer fits a 32-bit
        // int. The addition has to be done in a wider type.
        far.values[u"ACTIVE"] = u"2147483647";
        far.values[u"PROFILE2147483648"] = u"far.tw3";
        EXPECT_EQ(profilePath(far, activeProfileIndex(far)), u"far.tw3");
    }
    // The whole text must be a number: blanks, a plus sign and trailing letters are refused
    // instead of skipped. Leading zeros do not count towards the size, so a text of 23 digits can
    // still be 42. The range is symmetric, which leaves out -2147483648 although an int could hold
    // it.
    struct {
        const char16_t* text;
        std::optional<int> value;
    } cases[] = {{u"12", 12},
                 {u"-1", -1},
                 {u"0", 0},
                 {u"", std::nullopt},
                 {u"-", std::nullopt},
                 {u"3a", std::nullopt},
                 {u" 3", std::nullopt},
                 {u"99999999999", std::nullopt},
                 {u"2147483647", 2147483647},
                 {u"-2147483648", std::nullopt},
                 {u"+5", std::nullopt},
                 {u"-0012", -12},
                 {u"00000000000000000000042", 42},
                 {u"1\u0661", std::nullopt}}; // an Arabic-Indic digit is not ASCII
    for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << std::string(c.text, c.text + 2);
    MemorySettingsStore s;
    s.values[u"PROFILE00"] = u"two";
    s.values[u"ACTIVE"] = u"x";
    // A count that cannot be read is replaced in the store as well, so the next reader finds a
    // plain 0.
    EXPECT_EQ(profileCount(s), 0) << "not a number counts as the default";
    EXPECT_EQ(s.values.at(u"PROFILE00"), u"0");
    EXPECT_EQ(activeProfileIndex(s), -1);
}

// The menu holds 200 profiles: a larger count reads as 200, the registry left as it is.
TEST(ProfileList, ACountPastTheMenuReadsAsTheMenusSize) {
    for (const char16_t* stored : {u"201", u"2147483647"}) {
        MemorySettingsStore settings;
        settings.values[u"PROFILE00"] = stored;
        settings.values[u"ACTIVE"] = u"199";
        EXPECT_EQ(profileCount(settings), 200);
        const ProfileMenu menu = BuildProfileMenu(settings);
        EXPECT_EQ(menu.items.size(), 202u);
        EXPECT_EQ(menu.items.back().command, kProfileMenuLast);
        EXPECT_EQ(menu.checkedPosition, 201);
        EXPECT_EQ(settings.writes, 0);
        EXPECT_EQ(settings.values[u"PROFILE00"], stored);
    }
}

TEST(ProfileList, CheckMarkAndNamesFollowTheActiveIndex) {
    struct {
        const char16_t* active;
        int position;
        const char16_t* name;
    } cases[] = {
        {u"1", 3, u"beta.v2"}, {u"-1", 0, u"<默认情景模式>"}, {u"0", 2, u"alpha"}, {u"3", -1, u""}, {u"-5", -1, u""}};
    // The name is what follows the last slash of either kind, without its final extension, so
    // beta.v2.tw3 gives beta.v2. With three files the valid indexes are 0 to 2. Index 3 and index
    // -5 check nothing and give an empty name; only -1 means the built-in profile.
    for (const auto& c : cases) {
        MemorySettingsStore s;
        SetList(s, {u"C:\\p\\alpha.tw3", u"D:/q/beta.v2.tw3", u"gamma"}, c.active);
        const ProfileMenu m = BuildProfileMenu(s);
        ASSERT_EQ(m.items.size(), 5u);
        EXPECT_EQ(m.items[3].command, 9002);
        EXPECT_EQ(m.items[4].text, u"gamma");
        EXPECT_EQ(m.checkedPosition, c.position);
        EXPECT_EQ(m.activeName, c.name);
        // Counting the marks ties the flags on the items to checkedPosition and would catch a
        // second item left checked.
        int checked = 0;
        for (const auto& item : m.items) checked += item.checked;
        EXPECT_EQ(checked, c.position < 0 ? 0 : 1);
    }
}

struct SwitchRig : test::Rig {
    SwitchRig() {
        SetList(settings, {u"C:\\p\\a.tw3", u"C:\\p\\b.tw3", u"C:\\p\\c.tw3"}, u"0");
        // The files exist, so a switch finds a valid profile and does not take the path that
        // creates a missing one.
        for (const char16_t* p : {u"C:\\p\\a.tw3", u"C:\\p\\b.tw3", u"C:\\p\\c.tw3"})
            files.files[p] = DefaultFileBytes();
    }
    test::FakeDialogs dialogs;
};

TEST(SwitchProfile, CommandsPickTheProfileOrTheBuiltIn) {
    struct {
        int command;
        const char16_t* active;
    } cases[] = {{9002, u"1"}, {9000, u"-1"}, {9004, u"-1"}, {9200, u"-1"}, {9001, u"0"}};
    // The index is the command minus 9001. 9004 gives 3, one past the list, and falls back to the
    // built-in profile just as 9200 does. 9001 picks the profile that is already active, and it is
    // loaded again all the same.
    for (const auto& c : cases) {
        SwitchRig rig;
        auto ctx = rig.Context();
        switchProfile(ctx, rig.dialogs, c.command);
        EXPECT_EQ(rig.settings.values.at(u"ACTIVE"), c.active) << c.command;
        EXPECT_EQ(rig.engine.applied, 1);
        EXPECT_EQ(rig.window.menus, 1);
        EXPECT_EQ(rig.window.dirty, std::vector<bool>{false});
    }
}

TEST(SwitchProfile, OpenEditDialogOnlyShowsTheMessage) {
    SwitchRig rig;
    rig.dialogs.editOpen = true;
    auto ctx = rig.Context();
    // The check for an open edit dialog comes before the index is stored. Otherwise ACTIVE would
    // name a profile that was never loaded.
    switchProfile(ctx, rig.dialogs, 9003);
    EXPECT_EQ(rig.prompts.messages, std::vector<std::u16string>{msg::kCloseEditDialogsFirst});
    EXPECT_EQ(rig.settings.values.at(u"ACTIVE"), u"0");
    EXPECT_EQ(rig.engine.applied, 0);
    EXPECT_EQ(rig.window.menus, 0);
}

TEST(SwitchProfile, DirtyManagerAsksBeforeDroppingItsChanges) {
    for (bool yes : {false, true}) {
        SwitchRig rig;
        rig.dialogs.managerOpen = rig.dialogs.managerDirty = true;
        rig.prompts.answer = yes;
        auto ctx = rig.Context();
        switchProfile(ctx, rig.dialogs, 9003);
        EXPECT_EQ(rig.prompts.questions, std::vector<std::u16string>{msg::kDropManagerChanges});
        // The answer decides everything below: after a no, the index, the engine and the manager's
        // unsaved changes stay as they were.
        EXPECT_EQ(rig.settings.values.at(u"ACTIVE"), yes ? u"2" : u"0");
        EXPECT_EQ(rig.dialogs.refills, yes ? 1 : 0);
        EXPECT_EQ(rig.dialogs.managerDirty, !yes);
        EXPECT_EQ(rig.engine.applied, yes ? 1 : 0);
    }
}

TEST(SwitchProfile, CleanManagerGetsTheNewRowChecked) {
    SwitchRig rig;
    rig.dialogs.managerOpen = true;
    auto ctx = rig.Context();
    switchProfile(ctx, rig.dialogs, 9000);
    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.dialogs.checkedRow, -1);
    switchProfile(ctx, rig.dialogs, 9002);
    // Manager rows count from 0 and menu positions from the built-in item, so the same profile is
    // row 1 here and position 3 in the menu.
    EXPECT_EQ(rig.dialogs.checkedRow, 1);
    EXPECT_EQ(rig.window.menu.checkedPosition, 3);
}

TEST(StoreProfileList, ShorterListLeavesOldValuesAndEndsInTw3) {
    SwitchRig rig;
    SetList(rig.settings, {u"1", u"2", u"3", u"4", u"5"}, u"4");
    // Only the entry that becomes active needs a file, since storing the list then loads that one
    // profile.
    rig.files.files[u"C:\\n\\two.tw3"] = DefaultFileBytes();
    auto ctx = rig.Context();
    storeProfileList(ctx, rig.dialogs, {{u"C:\\n\\", u"one"}, {u"C:\\n\\", u"two"}}, 1);
    EXPECT_EQ(rig.settings.values.at(u"PROFILE00"), u"2");
    EXPECT_EQ(rig.settings.values.at(u"PROFILE01"), u"C:\\n\\one.tw3");
    EXPECT_EQ(rig.settings.values.at(u"PROFILE02"), u"C:\\n\\two.tw3");
    // PROFILE03 to PROFILE05 keep their old texts. The count in PROFILE00 is what ends the list,
    // so readers must go by it and not by which values exist.
    EXPECT_EQ(rig.settings.values.at(u"PROFILE03"), u"3");
    EXPECT_EQ(rig.settings.values.at(u"PROFILE05"), u"5");
    EXPECT_EQ(rig.settings.values.at(u"ACTIVE"), u"1");
    EXPECT_EQ(rig.window.menu.items.size(), 4u);
    EXPECT_EQ(rig.window.menu.activeName, u"two");
    EXPECT_EQ(rig.engine.applied, 1);
    // Calling back() on an empty vector is undefined, so this check has to end the test first.
    ASSERT_FALSE(rig.window.dirty.empty());
    EXPECT_FALSE(rig.window.dirty.back());

    storeProfileList(ctx, rig.dialogs, {{u"C:\\n\\", u"one"}}, -1);
    EXPECT_EQ(rig.settings.values.at(u"ACTIVE"), u"-1");
    EXPECT_EQ(rig.window.menu.checkedPosition, 0);
}

TEST(ProfileSettings, RecordDelayAndFlipRepairs) {
    struct {
        std::optional<std::u16string> stored;
        int read, repaired;
        std::optional<std::u16string> after;
    } cases[] = {{std::nullopt, 0, 0, std::nullopt},
                 {u"1", 1, 1, u"1"},
                 {u"0", 0, 0, u"0"},
                 {u"2", 0, 0, u"0"},
                 {u"yes", 0, 0, u"0"}};
    // Only 0 and 1 are kept. Another text reads as 0 and is rewritten as 0 by the repair, while a
    // missing value stays missing.
    for (const auto& c : cases) {
        MemorySettingsStore s;
        if (c.stored) s.values[u"RecordDelay"] = *c.stored;
        EXPECT_EQ(readRecordDelay(s), c.read);
        EXPECT_EQ(repairRecordDelay(s), c.repaired);
        const auto after = s.ReadString(u"RecordDelay");
        EXPECT_EQ(after, c.after);
    }
    MemorySettingsStore s;
    EXPECT_EQ(readFlip(s), 0);
    EXPECT_EQ(toggleFlip(s), 1);
    EXPECT_EQ(toggleFlip(s), 0);
    s.values[u"Flip"] = u"5";
    EXPECT_EQ(readFlip(s), 5) << "shown like 1";
    // Toggling takes a stored 5 to 0, as it does 1, so an odd value is gone after one toggle.
    EXPECT_EQ(toggleFlip(s), 0);
    EXPECT_EQ(s.values.at(u"Flip"), u"0");
}

} // namespace
} // namespace tw3
