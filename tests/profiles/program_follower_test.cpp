#include "client/profiles/program_follower.h"

#include <gtest/gtest.h>

#include "client/profiles/memory_stores.h"

namespace tw3 {
namespace {

TEST(ProgramLinks, ListsAreCutTrimmedAndKeepOnlyFileNames) {
    // Both slash directions end a folder part, and a path that stops at its folder gives no name.
    // Names that differ only in letter case count as one and the first spelling is kept; the
    // ideographic space is trimmed like a plain one.
    struct Case {
        std::u16string text;
        std::vector<std::u16string> names;
    } cases[] = {
        {u"", {}},
        {u" ; ;", {}},
        {u"game.exe", {u"game.exe"}},
        {u" game.exe ;tool.exe;", {u"game.exe", u"tool.exe"}},
        {u"C:\\Games\\Game.exe;d:/x/y.exe", {u"Game.exe", u"y.exe"}},
        {u"game.exe;GAME.EXE; Game.exe", {u"game.exe"}},
        {u"\u3000游戏.exe\u3000", {u"游戏.exe"}},
        {u"C:\\Games\\", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseProgramList(c.text), c.names);
    EXPECT_EQ(ProgramListText({u"a.exe", u"b.exe"}), u"a.exe;b.exe");
    EXPECT_EQ(ProgramValueName(1), u"PROGRAM01");
    // Two digits are the minimum width, not a limit.
    EXPECT_EQ(ProgramValueName(100), u"PROGRAM100");
}

// A stored list is read as far as a person could have typed it (the cell takes 100 characters,
// so 50 names at most): the rest reads as absent and the registry is not rewritten. Huge lists
// and huge counts are read in one pass, never once per name or per count.
TEST(ProgramLinks, HugeListsAndCountsAreReadOnlyAsFarAsTheyCanBeUsed) {
    std::u16string distinct, repeated;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "p" + std::to_string(i) + ".exe;";
        distinct += std::u16string(name.begin(), name.end());
        repeated += i % 2 ? u"Game.exe;" : u"GAME.EXE;";
    }
    const std::vector<std::u16string> names = ParseProgramList(distinct);
    ASSERT_EQ(names.size(), kProgramNamesMax);
    EXPECT_EQ(names.front(), u"p0.exe");
    EXPECT_EQ(names.back(), u"p49.exe");
    EXPECT_EQ(ParseProgramList(repeated), std::vector<std::u16string>{u"GAME.EXE"});

    MemorySettingsStore settings;
    settings.values[u"PROFILE00"] = u"2147483647";
    settings.values[u"PROGRAM01"] = distinct;
    settings.values[u"PROGRAM201"] = u"late.exe";
    const auto links = ReadProgramLinks(settings, profileCount(settings));
    ASSERT_EQ(links.size(), 200u);
    EXPECT_EQ(links[0].size(), kProgramNamesMax);
    EXPECT_EQ(ReadProgramLinks(settings, 2147483647).size(), 200u);
    EXPECT_EQ(settings.writes, 0);
    EXPECT_EQ(settings.values[u"PROFILE00"], u"2147483647");
}

TEST(ProgramLinks, NamesCompareWithoutCase) {
    EXPECT_TRUE(SameProgramName(u"Game.EXE", u"game.exe"));
    EXPECT_TRUE(SameProgramName(u"ÉCRAN.exe", u"écran.exe"));
    EXPECT_FALSE(SameProgramName(u"game.exe", u"game.ex"));
    EXPECT_FALSE(SameProgramName(u"game1.exe", u"game2.exe"));
    EXPECT_EQ(ProgramFileName(u"C:\\Program Files\\Game\\game.exe"), u"game.exe");
}

TEST(ProgramLinks, StoredBesideThePathsAndReadForTheListedProfilesOnly) {
    MemorySettingsStore store;
    WriteProgramLinks(store, {{u"a.exe", u"b.exe"}, {}});
    EXPECT_EQ(store.values[u"PROGRAM01"], u"a.exe;b.exe");
    EXPECT_EQ(store.values[u"PROGRAM02"], u"");
    store.values[u"PROGRAM03"] = u"stale.exe"; // beyond the count
    // The count decides how far to read, so the leftover PROGRAM03 is ignored.
    const auto links = ReadProgramLinks(store, 2);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], (std::vector<std::u16string>{u"a.exe", u"b.exe"}));
    EXPECT_TRUE(links[1].empty());
}

struct FakeFollowerPort final : FollowerPort {
    bool CanSwitch() override { return canSwitch; }
    // Reads the index through the settings at the moment of the call, which shows that the choice
    // was in place before the load.
    void LoadActive() override { loads.push_back(activeProfileIndex(*settings)); }
    SettingsStore* settings = nullptr;
    bool canSwitch = true;
    std::vector<int> loads; // the active index each load saw
};

struct FollowerRig : ::testing::Test {
    // PROGRAM02 belongs to profile index 1 and PROGRAM03 to index 2. The follower is constructed
    // before these values exist, so ReloadLinks has to come last.
    FollowerRig() {
        store.values[u"PROFILE00"] = u"3";
        store.values[u"ACTIVE"] = u"0";
        store.values[u"PROGRAM02"] = u"game.exe;launcher.exe";
        store.values[u"PROGRAM03"] = u"tool.exe";
        port.settings = &settings;
        follower.ReloadLinks();
    }
    MemorySettingsStore store;
    // Reads through this layer give the automatic index while one is set; the store beneath keeps
    // the user's, and tests compare the two.
    FollowingSettings settings{store};
    FakeFollowerPort port;
    ProgramFollower follower{settings, port};
};

TEST_F(FollowerRig, TheLinkedProfileFollowsTheFrontAndTheUsersComesBack) {
    follower.OnForeground(u"Game.exe", false);
    EXPECT_EQ(port.loads, std::vector<int>{1});
    follower.OnForeground(u"launcher.exe", false); // same profile: no second load
    follower.OnForeground(u"tool.exe", false);
    follower.OnForeground(u"notepad.exe", false);
    EXPECT_EQ(port.loads, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(store.values[u"ACTIVE"], u"0"); // the automatic choice is never stored
}

TEST_F(FollowerRig, TheClientsOwnWindowsLeaveTheChoiceAlone) {
    follower.OnForeground(u"game.exe", false);
    follower.OnForeground(u"Tavvix_TW3.exe", true);
    EXPECT_EQ(port.loads, std::vector<int>{1});
    EXPECT_EQ(activeProfileIndex(settings), 1);
}

TEST_F(FollowerRig, ASwitchWaitsWhileTheClientIsBusyAndIsTriedAgain) {
    port.canSwitch = false;
    follower.OnForeground(u"game.exe", false);
    EXPECT_TRUE(port.loads.empty());
    EXPECT_TRUE(follower.Waiting());
    follower.Retry();
    EXPECT_TRUE(port.loads.empty());
    port.canSwitch = true;
    follower.Retry();
    EXPECT_EQ(port.loads, std::vector<int>{1});
    EXPECT_FALSE(follower.Waiting());
    // The program left while the client was busy again: the user's profile comes back later.
    port.canSwitch = false;
    follower.OnForeground(u"notepad.exe", false);
    port.canSwitch = true;
    follower.Retry();
    EXPECT_EQ(port.loads, (std::vector<int>{1, 0}));
}

TEST_F(FollowerRig, TheUsersChoiceHoldsUntilTheProgramInFrontChanges) {
    follower.OnForeground(u"game.exe", false);
    // The quick switch writes the user's choice and loads it.
    setActiveProfileIndex(settings, 2);
    EXPECT_EQ(settings.Automatic(), std::nullopt);
    EXPECT_EQ(activeProfileIndex(settings), 2);
    follower.Retry();
    follower.OnForeground(u"game.exe", false); // another window of the same program
    EXPECT_EQ(port.loads, std::vector<int>{1});
    // No load is needed here, but the change of program ends the hold, so the game.exe that
    // follows loads index 1 a second time.
    follower.OnForeground(u"notepad.exe", false); // already the user's: nothing to load
    follower.OnForeground(u"game.exe", false);
    EXPECT_EQ(port.loads, (std::vector<int>{1, 1}));
}

TEST_F(FollowerRig, PausingBringsTheUsersProfileBackAndResumingFollowsAgain) {
    follower.OnForeground(u"game.exe", false);
    follower.SetPaused(true);
    follower.OnForeground(u"tool.exe", false);
    EXPECT_EQ(port.loads, (std::vector<int>{1, 0}));
    // tool.exe came to the front during the pause without a load. Resuming acts on it at once,
    // with no new foreground event.
    follower.SetPaused(false);
    EXPECT_EQ(port.loads, (std::vector<int>{1, 0, 2}));
}

TEST_F(FollowerRig, AProgramLinkedToTheUsersOwnProfileIsNotAnAutomaticChoice) {
    // Index 1 is what game.exe links to, so the wanted profile is already the active one.
    store.values[u"ACTIVE"] = u"1";
    follower.OnForeground(u"game.exe", false);
    EXPECT_TRUE(port.loads.empty());
    EXPECT_FALSE(follower.Waiting());
    EXPECT_EQ(settings.Automatic(), std::nullopt);
}

TEST_F(FollowerRig, TheMenuSaysWhichProfileTheProgramChose) {
    // The path gives the menu its text: game.tw3 is shown as game.
    store.values[u"PROFILE02"] = u"C:\\p\\game.tw3";
    follower.OnForeground(u"game.exe", false);
    ProfileMenu menu = BuildProfileMenu(settings);
    ShowAutomaticChoice(menu);
    EXPECT_EQ(menu.checkedPosition, 3);
    EXPECT_EQ(menu.items[3].text, u"game (自动)");
    EXPECT_EQ(menu.tooltip, u"当前情景模式: game (自动)");
}

} // namespace
} // namespace tw3
