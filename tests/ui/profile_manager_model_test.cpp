#include "client/ui/profile_manager/profile_manager_model.h"

#include "tests/profiles/profile_fakes.h"
#include "tests/report_list/fake_list_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace tw3 {
namespace {

using ::testing::ElementsAre;
using ui::kChecked;
using ui::kSelected;

struct FakeManagerUi final : ManagerUi {
    void SetApplyEnabled(bool enabled) override { applyEnabled = enabled; }
    std::optional<Path> DocumentsFolder() override { return documents; }
    bool EnsureFolder(const Path& folder) override {
        ensured.push_back(folder);
        return true;
    }
    std::optional<Path> AskSavePath(const Path& folder, const std::u16string& name) override {
        saveAsked.push_back(folder + u"|" + name);
        return Next(saveAnswers);
    }
    std::optional<Path> AskOpenPath(const Path& folder) override {
        openFolders.push_back(folder);
        return Next(openAnswers);
    }
    static std::optional<Path> Next(std::deque<std::optional<Path>>& answers) {
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    bool applyEnabled = true;
    std::optional<Path> documents = u"C:\\Docs";
    std::vector<Path> ensured, saveAsked, openFolders;
    std::deque<std::optional<Path>> saveAnswers, openAnswers;
};

// The manager's side of the main window's dialogs port, as the client wires it.
struct ManagerDialogs final : DialogsPort {
    explicit ManagerDialogs(ProfileManagerModel& m) : model(m) {}
    bool IsEditDialogOpen() override { return false; }
    bool IsManagerOpen() override { return model.IsOpen(); }
    bool IsManagerDirty() override { return model.Dirty(); }
    void RefillManager() override { model.FillRows(); }
    void CheckManagerRow(int row) override { model.CheckRow(row); }
    void MarkManagerClean() override { model.MarkClean(); }
    ProfileManagerModel& model;
};

class ProfileManagerTest : public ::testing::Test {
protected:
    // Three profiles a, b, c in C:\p\, the second active, each file a default profile.
    ProfileManagerTest() {
        rig.settings.values = {{u"PROFILE00", u"3"},
                               {u"PROFILE01", u"C:\\p\\a.tw3"},
                               {u"PROFILE02", u"C:\\p\\b.tw3"},
                               {u"PROFILE03", u"C:\\p\\c.tw3"},
                               {u"ACTIVE", u"1"}};
        for (const char16_t* name : {u"C:\\p\\a.tw3", u"C:\\p\\b.tw3", u"C:\\p\\c.tw3"})
            rig.files.files[name] = test::DefaultFileBytes();
    }
    std::vector<std::u16string> Names() const { return port.Column(kManagerNameColumn); }
    std::u16string Setting(const char16_t* name) { return rig.settings.values[name]; }

    test::Rig rig;
    ui::testing::FakeListPort port;
    ui::ReportListModel list{port};
    FakeManagerUi dialog;
    ProfileManagerModel manager{list, rig.Context(), dialog};
};

TEST_F(ProfileManagerTest, OpeningShowsTheRegistryListWithTheActiveRowChecked) {
    manager.Open();
    EXPECT_TRUE(manager.IsOpen());
    EXPECT_THAT(port.columns, ElementsAre(u"激活", u"名称", u"路径", u"程序"));
    EXPECT_EQ(list.Column(0)->width, 60);
    EXPECT_EQ(list.Column(1)->width, 120);
    EXPECT_EQ(list.Column(2)->width, 230);
    EXPECT_TRUE(port.gridLines);
    EXPECT_EQ(list.GetCheckMode(), ui::CheckMode::kSingleCheck);
    EXPECT_THAT(Names(), ElementsAre(u"a", u"b", u"c"));
    EXPECT_THAT(port.Column(kManagerFolderColumn), ElementsAre(u"C:\\p\\", u"C:\\p\\", u"C:\\p\\"));
    EXPECT_EQ(manager.CheckedRow(), 1);
    EXPECT_EQ(list.CountRows(kChecked), 1);
    EXPECT_FALSE(manager.Dirty());
    EXPECT_FALSE(dialog.applyEnabled);
}

// While the program in front chose profile a, the rows still show the user's own choice b, which
// is what OK stores; a's row says it is the automatic choice, as the menu does.
TEST_F(ProfileManagerTest, RowsShowTheUsersChoiceAndMarkTheAutomaticOne) {
    FollowingSettings following(rig.settings);
    following.SetAutomatic(0);
    ProfileManagerModel followed{
        list, {rig.profile, rig.files, following, rig.engine, rig.window, rig.prompts}, dialog};
    followed.Open();
    EXPECT_EQ(followed.CheckedRow(), 1);
    EXPECT_THAT(port.Column(kManagerActiveColumn), ElementsAre(u"(自动)", u"", u""));
    followed.Apply();
    EXPECT_EQ(Setting(u"ACTIVE"), u"1") << "the automatic choice is never stored";
    followed.CloseWithCancel();
}

TEST_F(ProfileManagerTest, AnActiveIndexOutsideTheListChecksNoRow) {
    manager.Open();
    int i = 0;
    for (const char16_t* active : {u"3", u"7", u"-1", u"-5", u"x", u"2147483647"}) {
        SCOPED_TRACE(i++);
        rig.settings.values[u"ACTIVE"] = active;
        manager.FillRows();
        EXPECT_EQ(list.RowCount(), 3);
        EXPECT_EQ(manager.CheckedRow(), -1);
    }
}

TEST_F(ProfileManagerTest, CheckingRowsIsSingleAndUncheckingAllActivatesTheBuiltInProfile) {
    manager.Open();
    port.Click(list, 2, 0, true);
    EXPECT_EQ(manager.CheckedRow(), 2);
    EXPECT_EQ(list.CountRows(kChecked), 1);
    EXPECT_TRUE(dialog.applyEnabled);
    manager.Apply();
    EXPECT_EQ(Setting(u"ACTIVE"), u"2");
    EXPECT_FALSE(dialog.applyEnabled);

    port.Click(list, 2, 0, true);
    EXPECT_EQ(manager.CheckedRow(), -1);
    EXPECT_TRUE(manager.Dirty());
    manager.Apply();
    EXPECT_EQ(Setting(u"ACTIVE"), u"-1");
    EXPECT_EQ(rig.window.menu.checkedPosition, 0);
}

TEST_F(ProfileManagerTest, AddWritesADefaultProfileThatStaysWhenCancelled) {
    manager.Open();
    dialog.saveAnswers = {u"C:\\Docs\\Vornel\\新情景模式.tw3"};
    manager.Add();
    EXPECT_THAT(dialog.ensured, ElementsAre(u"C:\\Docs\\Vornel"));
    EXPECT_THAT(dialog.saveAsked, ElementsAre(u"C:\\Docs\\Vornel|新情景模式"));
    const Path added = u"C:\\Docs\\Vornel\\新情景模式.tw3";
    ASSERT_TRUE(rig.files.files.count(added));
    EXPECT_EQ(rig.files.files[added], test::DefaultFileBytes());
    EXPECT_EQ(rig.files.files[added].size(), 16448u);
    EXPECT_THAT(Names(), ElementsAre(u"a", u"b", u"c", u"新情景模式"));
    EXPECT_EQ(list.CellText(3, kManagerFolderColumn), u"C:\\Docs\\Vornel\\");
    EXPECT_FALSE(list.IsChecked(3));
    EXPECT_TRUE(dialog.applyEnabled);

    const auto before = rig.settings.values;
    manager.CloseWithCancel();
    EXPECT_FALSE(manager.IsOpen());
    EXPECT_FALSE(manager.Dirty());
    EXPECT_EQ(rig.settings.values, before);
    EXPECT_TRUE(rig.files.files.count(added));
}

TEST_F(ProfileManagerTest, AddAsksAboutAndWritesTheTw3FileWhateverExtensionWasTyped) {
    const std::vector<uint8_t> notes = {'n', 'o', 't', 'e', 's'};
    rig.files.files[u"C:\\Docs\\Vornel\\notes.txt"] = notes;
    rig.files.files[u"C:\\Docs\\Vornel\\old.tw3"] = notes;
    manager.Open();

    // A new name with another extension: no question, the .tw3 file written, the other kept.
    dialog.saveAnswers = {u"C:\\Docs\\Vornel\\notes.txt"};
    manager.Add();
    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.files.files[u"C:\\Docs\\Vornel\\notes.txt"], notes);
    EXPECT_EQ(rig.files.files[u"C:\\Docs\\Vornel\\notes.tw3"].size(), 16448u);

    // "old.dat" becomes the existing "old.tw3": asked about that file; No asks for a name again.
    rig.prompts.answer = false;
    dialog.saveAnswers = {u"C:\\Docs\\Vornel\\old.dat", std::nullopt};
    manager.Add();
    EXPECT_THAT(rig.prompts.questions, ElementsAre(u"C:\\Docs\\Vornel\\old.tw3 已存在。\n要替换它吗?"));
    EXPECT_EQ(dialog.saveAsked.back(), u"C:\\Docs\\Vornel\\|old");
    EXPECT_EQ(rig.files.files[u"C:\\Docs\\Vornel\\old.tw3"], notes);
    EXPECT_EQ(list.RowCount(), 4);

    rig.prompts.answer = true;
    dialog.saveAnswers = {u"C:\\Docs\\Vornel\\old.dat"};
    manager.Add();
    EXPECT_EQ(rig.files.files[u"C:\\Docs\\Vornel\\old.tw3"].size(), 16448u);
    EXPECT_FALSE(rig.files.files.count(u"C:\\Docs\\Vornel\\old.dat"));
    EXPECT_THAT(Names(), ElementsAre(u"a", u"b", u"c", u"notes", u"old"));
}

TEST_F(ProfileManagerTest, AFileThatCannotBeWrittenStillGivesARow) {
    manager.Open();
    rig.files.failAt = MemoryFileSystem::Step::Create;
    dialog.saveAnswers = {u"C:\\Docs\\Vornel\\x.tw3"};
    manager.Add();
    EXPECT_FALSE(rig.files.files.count(u"C:\\Docs\\Vornel\\x.tw3"));
    EXPECT_EQ(list.RowCount(), 4);
    EXPECT_TRUE(manager.Dirty());
}

TEST_F(ProfileManagerTest, LoadAddsRowsUncheckedAndApplyStoresThemAsTw3) {
    manager.Open();
    dialog.openAnswers = {u"D:\\x\\mine.tw3", u"D:\\x\\mine.tw3", u"D:\\x\\other.profile"};
    manager.Load();
    manager.Load();
    manager.Load();
    EXPECT_THAT(dialog.openFolders, ElementsAre(u"C:\\Docs\\Vornel", u"C:\\Docs\\Vornel", u"C:\\Docs\\Vornel"));
    EXPECT_THAT(Names(), ElementsAre(u"a", u"b", u"c", u"mine", u"mine", u"other"));
    EXPECT_EQ(manager.CheckedRow(), 1);
    manager.Apply();
    EXPECT_EQ(Setting(u"PROFILE00"), u"6");
    EXPECT_EQ(Setting(u"PROFILE04"), u"D:\\x\\mine.tw3");
    EXPECT_EQ(Setting(u"PROFILE05"), u"D:\\x\\mine.tw3");
    EXPECT_EQ(Setting(u"PROFILE06"), u"D:\\x\\other.tw3");
    EXPECT_EQ(Setting(u"ACTIVE"), u"1");
}

TEST_F(ProfileManagerTest, DeletingTheActiveRowLeavesTheFileAndActivatesTheBuiltInProfile) {
    manager.Open();
    port.Click(list, 1, 1);
    manager.Delete();
    EXPECT_THAT(Names(), ElementsAre(u"a", u"c"));
    EXPECT_EQ(list.FindNext(-1, kSelected), 1); // the next row took the selection
    EXPECT_TRUE(dialog.applyEnabled);
    manager.Apply();
    EXPECT_EQ(Setting(u"PROFILE00"), u"2");
    EXPECT_EQ(Setting(u"PROFILE02"), u"C:\\p\\c.tw3");
    EXPECT_EQ(Setting(u"PROFILE03"), u"C:\\p\\c.tw3"); // beyond the count: left in place
    EXPECT_EQ(Setting(u"ACTIVE"), u"-1");
    EXPECT_TRUE(rig.files.files.count(u"C:\\p\\b.tw3"));

    // Nothing selected: Delete does nothing.
    list.SetRowStates(ui::kAnyRow, ui::kNotSelected);
    manager.Delete();
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_FALSE(manager.Dirty());
}

TEST_F(ProfileManagerTest, SortedRowsAreStoredInTheirNewOrderWithTheCheckedProfileActive) {
    rig.settings.values[u"PROFILE01"] = u"C:\\p\\c.tw3";
    rig.settings.values[u"PROFILE03"] = u"C:\\p\\a.tw3";
    manager.Open(); // c, b, a with b active
    list.OnHeaderClick(kManagerNameColumn);
    list.OnHeaderClick(kManagerNameColumn);
    list.OnHeaderClick(kManagerNameColumn);
    EXPECT_THAT(Names(), ElementsAre(u"a", u"b", u"c"));
    manager.CloseWithOk();
    EXPECT_EQ(Setting(u"PROFILE01"), u"C:\\p\\a.tw3");
    EXPECT_EQ(Setting(u"PROFILE03"), u"C:\\p\\c.tw3");
    EXPECT_EQ(Setting(u"ACTIVE"), u"1");
    EXPECT_EQ(rig.window.menu.activeName, u"b");
}

TEST_F(ProfileManagerTest, ProgramLinksStayWithTheirProfilesThroughSortAndDelete) {
    manager.Open();
    manager.Apply();
    EXPECT_FALSE(rig.settings.values.count(u"PROGRAM01")); // a list without links stores none

    rig.settings.values[u"PROFILE01"] = u"C:\\p\\c.tw3";
    rig.settings.values[u"PROFILE03"] = u"C:\\p\\a.tw3";
    rig.settings.values[u"PROGRAM01"] = u"c.exe";
    rig.settings.values[u"PROGRAM03"] = u"a.exe;tool.exe";
    manager.FillRows(); // c, b, a
    list.OnHeaderClick(kManagerNameColumn);
    port.Click(list, 1, 1);
    manager.Delete(); // a, c
    dialog.openAnswers = {u"D:\\x\\new.tw3"};
    manager.Load();
    manager.Apply();
    EXPECT_EQ(Setting(u"PROFILE01"), u"C:\\p\\a.tw3");
    EXPECT_EQ(Setting(u"PROGRAM01"), u"a.exe;tool.exe");
    EXPECT_EQ(Setting(u"PROFILE02"), u"C:\\p\\c.tw3");
    EXPECT_EQ(Setting(u"PROGRAM02"), u"c.exe");
    EXPECT_EQ(Setting(u"PROGRAM03"), u""); // the loaded profile has no link, and gets none of a.exe's
}

TEST_F(ProfileManagerTest, ProgramCellsAreEditedInPlaceAndStoredAsParsed) {
    rig.settings.values[u"PROGRAM02"] = u"b.exe";
    manager.Open();
    EXPECT_THAT(port.Column(kManagerProgramColumn), ElementsAre(u"", u"b.exe", u""));
    // Only the program cell opens an edit box.
    for (int column : {kManagerActiveColumn, kManagerNameColumn, kManagerFolderColumn})
        EXPECT_FALSE(list.BeginEdit(0, column)) << column;
    EXPECT_THAT(Names(), ElementsAre(u"a", u"b", u"c"));

    const auto edit = [&](int row, const char16_t* typed) {
        ASSERT_TRUE(list.BeginEdit(row, kManagerProgramColumn));
        port.boxText = typed;
        list.EndEdit(true);
        EXPECT_FALSE(port.boxVisible);
    };
    edit(2, u" C:\\Games\\Game.exe ; tool.exe;;tool.exe ");
    EXPECT_EQ(list.CellText(2, kManagerProgramColumn), u"Game.exe;tool.exe");
    EXPECT_TRUE(manager.Dirty());
    edit(1, u"");
    EXPECT_EQ(list.CellText(1, kManagerProgramColumn), u"");
    // The links follow their rows when the list is sorted before Apply.
    list.OnHeaderClick(kManagerNameColumn);
    list.OnHeaderClick(kManagerNameColumn); // c, b, a
    EXPECT_THAT(Names(), ElementsAre(u"c", u"b", u"a"));
    manager.Apply();
    EXPECT_EQ(Setting(u"PROFILE01"), u"C:\\p\\c.tw3");
    EXPECT_EQ(Setting(u"PROGRAM01"), u"Game.exe;tool.exe");
    EXPECT_EQ(Setting(u"PROGRAM02"), u""); // had a link: the emptied text is stored
    EXPECT_EQ(Setting(u"PROGRAM03"), u"");

    // An edit that parses to the same names changes nothing and leaves the manager clean.
    edit(0, u"game.exe;TOOL.exe");
    EXPECT_TRUE(manager.Dirty()); // the letter case is the user's to keep
    manager.FillRows();
    edit(0, u"Game.exe; tool.exe");
    EXPECT_EQ(list.CellText(0, kManagerProgramColumn), u"Game.exe;tool.exe");
    EXPECT_FALSE(manager.Dirty());
}

TEST_F(ProfileManagerTest, OkReloadsTheActiveProfileAndDropsUnappliedEdits) {
    ProfileContext ctx = rig.Context();
    loadActiveProfile(ctx, true);
    ASSERT_TRUE(setBinding(rig.profile, 30, BindingKind::Blocked, 0, u""));
    const int applied = rig.engine.applied;
    manager.Open();
    manager.CloseWithOk();
    EXPECT_EQ(rig.engine.applied, applied + 1);
    EXPECT_EQ(static_cast<int>(rig.profile.Block()->bindings[30].kind), static_cast<int>(BindingKind::Default));
    EXPECT_EQ(rig.window.dirty.back(), false);
    EXPECT_FALSE(manager.IsOpen());
}

TEST_F(ProfileManagerTest, QuickSwitchWhileOpenRefillsOrRechecksTheRows) {
    ManagerDialogs dialogs(manager);
    ProfileContext ctx = rig.Context();
    manager.Open();

    // Clean: the row of the new profile is checked and the manager stays clean.
    switchProfile(ctx, dialogs, kProfileMenuFirst + 2);
    EXPECT_EQ(manager.CheckedRow(), 2);
    EXPECT_FALSE(manager.Dirty());
    switchProfile(ctx, dialogs, kProfileMenuBuiltIn);
    EXPECT_EQ(manager.CheckedRow(), -1);

    // Dirty: No keeps the manager's rows and the active index; Yes drops the rows' changes.
    dialog.openAnswers = {u"D:\\x\\new.tw3"};
    manager.Load();
    rig.prompts.answer = false;
    switchProfile(ctx, dialogs, kProfileMenuFirst);
    EXPECT_EQ(rig.prompts.questions.back(), u"将不保存正在编辑的情景模式，是否需要继续?");
    EXPECT_EQ(list.RowCount(), 4);
    EXPECT_EQ(Setting(u"ACTIVE"), u"-1");
    rig.prompts.answer = true;
    switchProfile(ctx, dialogs, kProfileMenuFirst);
    EXPECT_THAT(Names(), ElementsAre(u"a", u"b", u"c"));
    EXPECT_EQ(manager.CheckedRow(), 0);
    EXPECT_FALSE(manager.Dirty());
    EXPECT_FALSE(dialog.applyEnabled);
}

TEST(ProfileManagerPaths, ExtensionAndSplit) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"C:\\a\\x.tw3", u"C:\\a\\x.tw3"}, {u"C:\\a\\x.TW3", u"C:\\a\\x.TW3"},
        {u"C:\\a\\x.txt", u"C:\\a\\x.tw3"}, {u"C:\\a\\x", u"C:\\a\\x.tw3"},
        {u"C:\\a.b\\x", u"C:\\a.b\\x.tw3"}, {u"C:\\a\\x.y.z", u"C:\\a\\x.y.tw3"},
        {u"C:\\a\\x.", u"C:\\a\\x.tw3"},    {u"x.tw", u"x.tw3"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithProfileExtension(c.in), c.out);
    const ProfileRow row = SplitProfilePath(u"C:\\a.b\\my.profile.tw3");
    EXPECT_EQ(row.folder, u"C:\\a.b\\");
    EXPECT_EQ(row.name, u"my.profile");
    EXPECT_EQ(SplitProfilePath(u"NA").folder, u"");
}

} // namespace
} // namespace tw3
