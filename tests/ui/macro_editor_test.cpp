// The macro editor's rules, driven through its model as the dialog drives it.
#include <gtest/gtest.h>

#include <functional>

#include "client/ui/macro_editor/macro_editor_model.h"
#include "keycodes/key_tables.h"
#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

struct FakeView final : MacroEditorView {
    void CommitOpenEdits() override {
        ++commits;
        if (openEdit) std::exchange(openEdit, nullptr)();
    }
    void EditMacroName(int row) override { nameEdits.push_back(row); }
    bool InstallRecorder() override { return hooked = canHook; }
    void RemoveRecorder() override { hooked = false; }
    std::function<void()> openEdit; // what ending the cell edit still open does
    std::vector<int> nameEdits;
    bool canHook = true, hooked = false;
    int commits = 0;
};

struct FixedClock final : MacroClock {
    LocalTime Now() override { return {13, 4, 5, ms}; }
    void SleepMs(uint32_t n) override { ms += static_cast<int>(n); }
    int ms = 6;
};

MacroRecord Macro(uint16_t id, std::u16string_view name, std::vector<MacroEvent> steps = {}) {
    MacroRecord r = NewMacroRecord(name, id);
    r.isNew = 0;
    for (size_t i = 0; i < steps.size(); ++i) r.steps[i] = steps[i];
    r.eventCount = static_cast<uint16_t>(steps.size());
    return r;
}

constexpr MacroEvent kA{10, 0x1E, 0}, kAUp{20, 0x1E, 1}, kB{30, 0x30, 0}, kBUp{40, 0x30, 1};

struct Editor : ::testing::Test {
    Editor() {
        resetToDefaultProfile(profile);
        profile.SetMacros({Macro(1, u"one", {kA, kAUp, kB}), Macro(2, u"two", {kB, kBUp}), Macro(4, u"four")});
        settings.values[u"ACTIVE"] = u"0";
        settings.values[u"RecordDelay"] = u"1";
    }
    void Open() { model.Open(); }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> n;
        for (int i = 0; i < static_cast<int>(model.MacroCount()); ++i) n.push_back(model.MacroText(i));
        return n;
    }
    std::vector<KeyCode> StepCodes() {
        std::vector<KeyCode> c;
        for (const MacroEvent& e : model.Steps()) c.push_back(e.keyCode);
        return c;
    }
    // lParam of a hook event: scan code, previous state and transition bits.
    static uint32_t Key(uint32_t scan, bool release) { return 1u | scan << 16 | (release ? 3u << 30 : 0); }

    EditingProfile profile;
    MemorySettingsStore settings;
    test::FakeWindow window;
    test::FakePrompts prompts;
    FixedClock clock;
    FakeView view;
    MacroEditorModel model{{profile, settings, window, prompts, clock, view}};
};

TEST_F(Editor, OpensOnTheFirstMacroCleanAndRepairsTheDelaySetting) {
    profile.Macros()[0].isNew = 1;
    Open();
    EXPECT_TRUE(model.IsOpen());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"one", u"two", u"four"}));
    EXPECT_EQ(model.SelectedMacro(), 0);
    EXPECT_EQ(StepCodes(), (std::vector<KeyCode>{0x1E, 0x1E, 0x30}));
    EXPECT_EQ(model.Macro(0).isNew, 0) << "a copy of a committed macro";
    EXPECT_FALSE(model.Dirty());
    EXPECT_TRUE(model.RecordDelay());
    model.Close(0);
    EXPECT_FALSE(model.IsOpen());

    settings.values[u"RecordDelay"] = u"7";
    Open();
    EXPECT_FALSE(model.RecordDelay());
    EXPECT_EQ(settings.values[u"RecordDelay"], u"0");
    model.SetRecordDelay(true);
    EXPECT_EQ(settings.values[u"RecordDelay"], u"1") << "written at once";
    model.Close(0);

    settings.values.erase(u"RecordDelay");
    Open();
    EXPECT_FALSE(model.RecordDelay());
    EXPECT_EQ(settings.values[u"RecordDelay"], u"0") << "an absent value is written as it counts";
}

TEST_F(Editor, RowsComeFromAtMostTheStepsARecordHolds) {
    profile.Macros()[1].eventCount = 600;
    profile.Macros()[1].steps[1].action = 7;
    Open();
    model.SelectMacro(1);
    EXPECT_EQ(model.Steps().size(), 576u);
    EXPECT_EQ(model.Steps()[1].action, 0) << "an action above 1 is a press";
}

TEST_F(Editor, AddNamesByTheTimeTakesTheFreeIdAndOpensTheNameEdit) {
    Open();
    model.SelectStep(0);
    model.DeleteStep(); // an unsaved change of macro "one"
    model.AddMacro();
    ASSERT_EQ(model.MacroCount(), 4u);
    EXPECT_EQ(model.MacroText(3), u"宏-130405006");
    EXPECT_EQ(model.Macro(3).macroId, 3);
    EXPECT_EQ(model.Macro(3).isNew, 1);
    EXPECT_EQ(model.SelectedMacro(), 3);
    EXPECT_TRUE(model.Steps().empty());
    EXPECT_EQ(view.nameEdits, std::vector<int>{3});
    EXPECT_EQ(model.Macro(0).eventCount, 2) << "the shown steps went into the macro left";
    EXPECT_TRUE(model.Dirty());

    model.AddMacro(); // the time still gives the name just taken: built again 16 ms later
    EXPECT_EQ(model.MacroText(4), u"宏-130405022");
    EXPECT_EQ(model.Macro(4).macroId, 5);
}

TEST_F(Editor, AHundredthMacroIsTheLast) {
    std::vector<MacroRecord> many;
    for (uint16_t i = 1; i <= 99; ++i) many.push_back(Macro(i, u"m" + DecimalText(i)));
    profile.SetMacros(many);
    Open();
    model.AddMacro();
    EXPECT_EQ(model.MacroCount(), 100u);
    model.AddMacro();
    EXPECT_EQ(model.MacroCount(), 100u);
    EXPECT_EQ(prompts.messages, std::vector<std::u16string>{u"最大宏个数为: 100  "});
}

TEST_F(Editor, RenameRules) {
    struct {
        std::u16string typed;
        bool taken;
        std::u16string name, message;
    } cases[] = {
        {u"ONE", false, u"one", u"相同的宏名!  "},    // the edited row itself, in other letters
        {u" two\t", false, u"one", u"相同的宏名!  "}, // blanks do not make a new name
        {u"空宏", false, u"one", u"此宏被使用在系统中!  "},
        {u"  new name  ", true, u"new name", u""},
        {u"", true, u"", u""},
    };
    for (const auto& c : cases) {
        Open();
        prompts.messages.clear();
        EXPECT_EQ(model.RenameMacro(0, c.typed), c.taken) << "typed: " << c.typed.size();
        EXPECT_EQ(model.MacroText(0), c.name) << "the cell shows the name kept, trimmed";
        EXPECT_EQ(prompts.messages.empty() ? u"" : prompts.messages[0], c.message);
        EXPECT_EQ(model.Dirty(), c.taken);
        model.Close(0);
    }
    Open();
    model.RenameMacro(0, std::u16string(150, u'x'));
    EXPECT_EQ(model.MacroText(0).size(), kMacroNameEditLimit);
}

TEST_F(Editor, DeleteAsksOnlyForAMacroAKeyUsesAndApplyResetsItsKeys) {
    setBinding(profile, 0x20, BindingKind::PlayMacro, 2, u"");
    Open();
    model.DeleteMacro(); // "one": no key uses it
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"two", u"four"}));
    EXPECT_EQ(model.SelectedMacro(), 0) << "the next row takes the place";
    EXPECT_EQ(StepCodes(), (std::vector<KeyCode>{0x30, 0x30}));

    prompts.answer = false;
    model.DeleteMacro();
    EXPECT_EQ(prompts.questions,
              std::vector<std::u16string>{u"检测到某些按键设定指向这个宏,  \n  确实需要删除此宏?  "});
    EXPECT_EQ(model.MacroCount(), 2u) << "No keeps it";
    prompts.answer = true;
    model.DeleteMacro();
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"four"});
    model.DeleteMacro();
    EXPECT_EQ(model.SelectedMacro(), -1);
    EXPECT_FALSE(model.StepButtonsEnabled());
    model.DeleteMacro(); // nothing selected: nothing happens

    EXPECT_EQ(model.Apply(0), ApplyResult::Committed);
    EXPECT_EQ(profile.MacroCount(), 0);
    EXPECT_EQ(profile.Block()->bindings[0x20].kind, static_cast<uint16_t>(BindingKind::Default));
    EXPECT_EQ(window.cleared, std::vector<int>{0x20});
}

TEST_F(Editor, DeletingTheLastRowSelectsTheOneBefore) {
    Open();
    model.SelectMacro(2);
    model.DeleteMacro();
    EXPECT_EQ(model.SelectedMacro(), 1);
    EXPECT_EQ(StepCodes(), (std::vector<KeyCode>{0x30, 0x30}));
}

TEST_F(Editor, SelectionKeepsChangedStepsInTheMacroLeft) {
    Open();
    model.SelectMacro(1); // clean: nothing is written back
    model.SelectStep(1);
    model.DeleteStep();
    model.SelectMacro(0);
    EXPECT_EQ(model.Macro(1).eventCount, 1);
    model.SelectMacro(1);
    EXPECT_EQ(StepCodes(), std::vector<KeyCode>{0x30});
    model.SelectMacro(-1);
    EXPECT_TRUE(model.Steps().empty());
    EXPECT_FALSE(model.StepButtonsEnabled());
}

TEST_F(Editor, SortFollowsTheListsOrderAndKeepsTheSelectedMacro) {
    Open();
    model.SelectMacro(1);
    model.SelectStep(0);
    model.DeleteStep();
    const uint32_t one = model.MacroSerial(0), two = model.MacroSerial(1), four = model.MacroSerial(2);
    model.SortedMacros({four, one, two});
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"four", u"one", u"two"}));
    EXPECT_EQ(model.SelectedMacro(), 2);
    EXPECT_EQ(model.Apply(0), ApplyResult::Committed);
    EXPECT_EQ(profile.Macros()[2].eventCount, 1) << "the shown steps belong to the macro, not the row";
    model.SortedMacros({four, one}); // not the rows the model holds
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"four", u"one", u"two"}));
}

TEST_F(Editor, StepMovesAtTheEndsAndInTheMiddle) {
    struct {
        int selected;
        StepMove move;
        std::vector<KeyCode> codes;
        int after;
    } cases[] = {
        {0, StepMove::Up, {0x1E, 0x1E, 0x30}, 0},     {0, StepMove::Top, {0x1E, 0x1E, 0x30}, 0},
        {2, StepMove::Down, {0x1E, 0x1E, 0x30}, 2},   {2, StepMove::Top, {0x30, 0x1E, 0x1E}, 0},
        {0, StepMove::Bottom, {0x1E, 0x30, 0x1E}, 2}, {1, StepMove::Down, {0x1E, 0x30, 0x1E}, 2},
    };
    for (const auto& c : cases) {
        Open();
        model.SelectStep(c.selected);
        model.MoveStep(c.move);
        EXPECT_EQ(StepCodes(), c.codes) << c.selected << " " << static_cast<int>(c.move);
        EXPECT_EQ(model.SelectedStep(), c.after);
        EXPECT_TRUE(model.Dirty()) << "Apply is enabled even when nothing moved";
        model.Close(0);
    }
    Open();
    model.MoveStep(StepMove::Up); // no step selected
    EXPECT_FALSE(model.Dirty());
}

TEST_F(Editor, StepDeleteAndClear) {
    Open();
    model.SelectStep(2);
    model.DeleteStep();
    EXPECT_EQ(model.SelectedStep(), 1) << "the last step gone: the one before";
    model.SelectStep(0);
    model.DeleteStep();
    EXPECT_EQ(model.SelectedStep(), 0);
    EXPECT_EQ(StepCodes(), std::vector<KeyCode>{0x1E});

    model.ClearSteps();
    EXPECT_EQ(prompts.questions, std::vector<std::u16string>{u"确实需要清空宏动作?  "});
    EXPECT_EQ(model.Steps().size(), 1u) << "No keeps them";
    prompts.answer = true;
    model.ClearSteps();
    EXPECT_TRUE(model.Steps().empty());
    model.ClearSteps();
    EXPECT_EQ(prompts.questions.size(), 2u) << "nothing to clear, nothing asked";
}

TEST_F(Editor, DelayEditsAreBoundedAndOverflowIsSeen) {
    struct {
        int row;
        std::u16string typed;
        uint32_t used;
        std::u16string message;
    } cases[] = {
        {0, u"0", 0, u""},
        {1, u"0", 1, u"最小延迟时间为: 1(毫秒)  "},
        {1, u"3600000", 3600000, u""},
        {1, u"99999999", 3600000, u"最大延迟时间为: 3600000(毫秒)  "},
        {2, std::u16string(100, u'9'), 3600000, u"最大延迟时间为: 3600000(毫秒)  "},
        {2, u"4294967297", 3600000, u"最大延迟时间为: 3600000(毫秒)  "}, // would wrap to 1 in 32 bits
        {1, u" 25ms", 25, u""},
        {1, u"-5", 1, u"最小延迟时间为: 1(毫秒)  "},
    };
    for (const auto& c : cases) {
        Open();
        prompts.messages.clear();
        EXPECT_TRUE(model.EditDelay(c.row, c.typed));
        EXPECT_EQ(model.Steps()[static_cast<size_t>(c.row)].delayMs, c.used) << c.typed.size();
        EXPECT_EQ(StepRow(model.Steps()[static_cast<size_t>(c.row)]).delay.size(), std::to_string(c.used).size());
        EXPECT_EQ(prompts.messages.empty() ? u"" : prompts.messages[0], c.message);
        EXPECT_TRUE(model.Dirty());
        model.Close(0);
    }
}

TEST_F(Editor, DropDownChoicesChangeOnlyWhatDiffers) {
    Open();
    const int aEntry = model.KeyChoiceOf(0);
    ASSERT_GE(aEntry, 0);
    EXPECT_EQ(ListCode(aEntry), 0x1E);
    model.ChooseKey(0, aEntry);
    model.ChooseAction(0, 0);
    EXPECT_FALSE(model.Dirty());
    const int other = aEntry == 0 ? 1 : 0;
    model.ChooseKey(0, other);
    EXPECT_EQ(model.Steps()[0].keyCode, ListCode(other));
    EXPECT_TRUE(model.Dirty());
    model.ChooseAction(2, 1);
    EXPECT_EQ(model.Steps()[2].action, 1);
}

TEST_F(Editor, OkCommitsTheCellStillBeingTyped) {
    Open();
    // The user typed a delay and clicked OK without leaving the cell: the editor was clean.
    view.openEdit = [this] { model.EditDelay(1, u"77"); };
    EXPECT_TRUE(model.Ok(0));
    EXPECT_EQ(view.commits, 1);
    EXPECT_EQ(profile.Macros()[0].steps[1].delayMs, 77u);
    EXPECT_EQ(window.dirty, std::vector<bool>{true});
    EXPECT_FALSE(model.IsOpen());
}

TEST_F(Editor, ApplyOnlyWhenDirtyAndNeverOnTheBuiltInProfile) {
    Open();
    EXPECT_EQ(model.Apply(0), ApplyResult::Nothing);
    EXPECT_TRUE(window.dirty.empty());

    settings.values[u"ACTIVE"] = u"-1";
    model.RenameMacro(0, u"renamed");
    EXPECT_TRUE(model.Ok(0)) << "the refusal closes the editor";
    EXPECT_EQ(prompts.messages, std::vector<std::u16string>{u"你不能在<默认情景模式>下编辑!"});
    EXPECT_EQ(MacroName(profile.Macros()[0]), u"one");
    EXPECT_TRUE(window.dirty.empty());
}

TEST_F(Editor, CancelLeavesTheProfileAsItWas) {
    Open();
    model.AddMacro();
    model.ToggleRecording(100);
    model.OnHookEvent(0x41, Key(0x1E, false), 120);
    model.Close(130);
    EXPECT_FALSE(view.hooked);
    EXPECT_EQ(profile.MacroCount(), 3);
    EXPECT_EQ(profile.Macros()[0].eventCount, 3);
    EXPECT_TRUE(window.dirty.empty());
}

TEST_F(Editor, RecordingInsertsAfterTheSelectedStepAndLocksTheMacroList) {
    Open();
    model.SelectStep(0);
    model.ToggleRecording(1000);
    ASSERT_TRUE(model.Recording());
    EXPECT_TRUE(view.hooked);
    EXPECT_FALSE(model.MacroControlsEnabled());
    EXPECT_FALSE(model.HelpAllowed());
    EXPECT_TRUE(model.OnHookEvent(0x1B, Key(0x01, false), 1010)); // Esc is a key like any other
    EXPECT_TRUE(model.OnHookEvent(0x1B, Key(0x01, true), 1010));
    EXPECT_TRUE(model.OnHookEvent(0x0D, Key(0x1C, false), 1050)); // Enter, still held at the click
    model.SelectMacro(1);
    model.DeleteMacro();
    EXPECT_EQ(model.SelectedMacro(), 0);
    EXPECT_EQ(model.MacroCount(), 3u);
    model.ToggleRecording(1080);
    EXPECT_FALSE(view.hooked);
    EXPECT_EQ(StepCodes(), (std::vector<KeyCode>{0x1E, 0x01, 0x01, 0x1C, 0x1C, 0x1E, 0x30}));
    std::vector<uint32_t> delays;
    for (const MacroEvent& e : model.Steps()) delays.push_back(e.delayMs);
    EXPECT_EQ(delays, (std::vector<uint32_t>{10, 10, 2, 40, 30, 20, 30})) << "Enter is released at the stop";
    EXPECT_EQ(model.Steps()[4].action, 1);
    EXPECT_FALSE(model.OnHookEvent(0x41, Key(0x1E, false), 1100)) << "no longer recording";
}

// A full list keeps the recording on until the record button is clicked: every key is still
// swallowed (an Esc must not cancel the editor and lose the edits, an Enter must not press OK),
// no step is added past the limit, and the editor shows that the list is full.
TEST_F(Editor, AFullStepListKeepsRecordingAndSwallowsKeys) {
    std::vector<MacroEvent> steps(573, kAUp);
    profile.SetMacros({Macro(1, u"full", steps)});
    Open();
    model.ToggleRecording(0);
    EXPECT_FALSE(model.StepListFull());
    EXPECT_TRUE(model.OnHookEvent(0x41, Key(0x1E, false), 10));
    EXPECT_TRUE(model.StepListFull()) << "beside A's release no press fits";
    EXPECT_TRUE(model.OnHookEvent(0x42, Key(0x30, false), 20)); // dropped
    EXPECT_TRUE(model.OnHookEvent(0x41, Key(0x1E, true), 30));
    EXPECT_EQ(model.Steps().size(), 575u);
    EXPECT_TRUE(model.StepListFull());
    for (const auto& [vk, scan] : {std::pair{0x1Bu, 0x01u}, std::pair{0x0Du, 0x1Cu}, std::pair{0x42u, 0x30u}}) {
        EXPECT_TRUE(model.OnHookEvent(vk, Key(scan, false), 40)) << vk;
        EXPECT_TRUE(model.OnHookEvent(vk, Key(scan, true), 50)) << vk << ": a release whose press found no room";
    }
    EXPECT_TRUE(model.Recording());
    EXPECT_TRUE(view.hooked);
    EXPECT_EQ(model.Steps().size(), 575u);
    model.ToggleRecording(60);
    EXPECT_FALSE(model.Recording());
    EXPECT_FALSE(model.StepListFull());
    EXPECT_FALSE(view.hooked);

    // Record on a list that is full already still records: the keys are the recorder's.
    for (size_t count : {575u, 576u}) {
        profile.SetMacros({Macro(1, u"full", std::vector<MacroEvent>(count, kAUp))});
        model.Close(0);
        Open();
        model.ToggleRecording(0);
        EXPECT_TRUE(model.Recording()) << count;
        EXPECT_TRUE(model.StepListFull());
        EXPECT_TRUE(model.OnHookEvent(0x1B, Key(0x01, false), 10));
        EXPECT_EQ(model.Steps().size(), count);
    }
}

// The client's shutdown closes the editor from inside the message loop of a question or message.
struct ClosingPrompts final : PromptPort {
    void ShowMessage(std::u16string_view) override { close(); }
    bool AskYesNo(std::u16string_view) override { return close(), true; }
    std::function<void()> close;
};

TEST(EditorPrompts, AnEditorClosedDuringAPromptTouchesNothingAfterIt) {
    EditingProfile profile;
    resetToDefaultProfile(profile);
    profile.SetMacros({Macro(1, u"one", {kA, kAUp})});
    setBinding(profile, 0x20, BindingKind::PlayMacro, 1, u"");
    MemorySettingsStore settings;
    settings.values[u"ACTIVE"] = u"0";
    test::FakeWindow window;
    ClosingPrompts prompts;
    FixedClock clock;
    FakeView view;
    MacroEditorModel model{{profile, settings, window, prompts, clock, view}};
    prompts.close = [&] { model.Close(0); };
    model.Open();
    model.DeleteMacro();
    model.Open();
    EXPECT_FALSE(model.EditDelay(1, u"0"));
    model.Open();
    model.ClearSteps();
    model.Open();
    view.openEdit = [&] { model.EditDelay(1, u"99999999"); };
    EXPECT_EQ(model.Apply(0), ApplyResult::Nothing);
    EXPECT_EQ(profile.Macros()[0].eventCount, 2);
    EXPECT_FALSE(model.IsOpen());
}

TEST_F(Editor, AHookThatCannotGoInLeavesRecordingOff) {
    view.canHook = false;
    Open();
    model.ToggleRecording(0);
    EXPECT_FALSE(model.Recording());
    EXPECT_FALSE(model.OnHookEvent(0x41, Key(0x1E, false), 10));
}

} // namespace
} // namespace tw3
