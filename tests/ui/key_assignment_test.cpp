#include "client/ui/key_dialog/key_assignment_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/profiles/macro_model.h"
#include "client/profiles/profile_messages.h"
#include "keycodes/key_tables.h"
#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

using test::Rig;

struct FakeButton final : KeyButtonPort {
    void ShowEditing() noexcept override { look = "editing"; }
    void ShowUsual() noexcept override { look = "usual"; }
    void SetAssigned(bool m) noexcept override { marks.push_back(m); }
    std::string look = "usual";
    std::vector<bool> marks;
};

constexpr int kSlotA = 0x1E;   // the A key
constexpr int kButtonA = 1058; // its button on the main window
constexpr int kKindRemap = 2, kKindProgram = 3, kKindMacro = 4, kKindText = 6;

struct KeyDialogRig : Rig {
    KeyDialogRig() { resetToDefaultProfile(profile); }
    KeyAssignmentModel model{KeyAssignmentContext{profile, settings, window, prompts}};
    FakeButton button;

    void Bind(int index, BindingKind kind, uint32_t payload, std::u16string_view text = u"") {
        ASSERT_TRUE(setBinding(profile, index, kind, payload, text));
    }
    void AddMacros(std::initializer_list<uint16_t> ids) {
        std::vector<MacroRecord> macros;
        for (uint16_t id : ids) macros.push_back(NewMacroRecord(u"宏" + std::u16string(1, u'0' + id), id));
        profile.SetMacros(std::move(macros));
    }
    const KeyBinding& Binding(int index) const { return profile.Block()->bindings[index]; }
    void Open(int index = kSlotA, int control = kButtonA) { model.Open(index, control, &button); }
};

TEST(KeyAssignment, OpeningShowsTheBindingInItsCompanionAndIsClean) {
    const struct Case {
        const char* what;
        BindingKind kind;
        uint32_t payload;
        std::u16string text;
        Companions enabled;
    } cases[] = {
        {"program", BindingKind::RunProgram, 0, u"C:\\Games\\a.exe", {false, true, true, false, false}},
        {"target", BindingKind::RemapKey, ListCode(5), u"", {true, false, false, false, false}},
        {"macro", BindingKind::PlayMacro, 7, u"", {false, false, false, true, false}},
        {"text", BindingKind::TypeText, 0, u"hello\r\nthere", {false, false, false, false, true}},
        {"blocked", BindingKind::Blocked, 0, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDialogRig r;
        r.AddMacros({3, 7});
        r.Bind(kSlotA, c.kind, c.payload, c.text);
        r.Open();
        EXPECT_TRUE(r.model.IsOpen());
        EXPECT_EQ(r.model.Kind(), static_cast<int>(c.kind));
        EXPECT_EQ(r.model.Enabled(), c.enabled);
        EXPECT_FALSE(r.model.Dirty());
        EXPECT_EQ(r.button.look, "editing");
        ASSERT_EQ(r.model.TargetNames().size(), 150u);
        EXPECT_EQ(r.model.TargetNames()[0], ListName(0));
        EXPECT_EQ(r.model.MacroNames(), (std::vector<std::u16string>{u"宏3", u"宏7"}));
        switch (c.kind) {
        case BindingKind::RunProgram: EXPECT_EQ(r.model.ProgramPath(), c.text); break;
        case BindingKind::TypeText: EXPECT_EQ(r.model.Text(), c.text); break;
        case BindingKind::RemapKey: EXPECT_EQ(r.model.TargetPosition(), 5); break;
        case BindingKind::PlayMacro: EXPECT_EQ(r.model.MacroIndex(), 1); break;
        default:
            EXPECT_EQ(r.model.TargetPosition(), 0); // the lists start at their first entry
            EXPECT_EQ(r.model.MacroIndex(), 0);
            break;
        }
    }
}

TEST(KeyAssignment, UnusualStoredBindingsIndexNoList) {
    KeyDialogRig r;
    // A kind no radio stands for selects none and enables no companion.
    r.profile.Block()->bindings[kSlotA].kind = 9;
    r.Open();
    EXPECT_EQ(r.model.Kind(), kNoKind);
    EXPECT_EQ(r.model.Enabled(), Companions{});
    r.model.Close();

    // A target that the list does not hold shows no entry and stays as it was when the kind is
    // chosen again.
    for (uint32_t target : {uint32_t{0x10000 + 0x1E}, uint32_t{0xFFFF}}) {
        r.Bind(kSlotA, BindingKind::RemapKey, target);
        r.Open();
        EXPECT_EQ(r.model.TargetPosition(), -1) << target;
        r.model.SelectKind(1);
        r.model.SelectKind(kKindRemap);
        EXPECT_TRUE(r.model.Ok());
        EXPECT_EQ(r.Binding(kSlotA).payload, target);
    }

    // A macro that is gone shows the first one; with no macros the list is empty.
    r.AddMacros({3, 7});
    r.Bind(kSlotA, BindingKind::PlayMacro, 42);
    r.Open();
    EXPECT_EQ(r.model.MacroIndex(), 0);
    r.model.Close();
    r.AddMacros({});
    r.Open();
    EXPECT_EQ(r.model.MacroIndex(), -1);
    EXPECT_TRUE(r.model.MacroNames().empty());
}

TEST(KeyAssignment, OnlyARealChangeMakesTheDialogDirty) {
    KeyDialogRig r;
    r.AddMacros({1, 2});
    r.Bind(kSlotA, BindingKind::RunProgram, 0, u"a.exe");
    r.Open();
    r.model.SelectKind(kKindProgram); // the selected one
    r.model.SelectKind(7);
    r.model.SelectKind(-1);
    r.model.EditProgramPath(u"a.exe");
    r.model.ChooseTarget(0);
    r.model.ChooseTarget(150);
    r.model.ChooseMacro(2);
    r.model.Browsed(u""); // the file dialog cancelled
    EXPECT_FALSE(r.model.Dirty());
    EXPECT_EQ(r.model.Kind(), kKindProgram);

    for (auto edit : std::initializer_list<void (*)(KeyAssignmentModel&)>{
             [](KeyAssignmentModel& m) { m.SelectKind(1); },
             [](KeyAssignmentModel& m) { m.ChooseTarget(3); },
             [](KeyAssignmentModel& m) { m.ChooseMacro(1); },
             [](KeyAssignmentModel& m) { m.EditProgramPath(u"b.exe"); },
             [](KeyAssignmentModel& m) { m.EditText(u"x"); },
             [](KeyAssignmentModel& m) { m.Browsed(u"C:\\b.exe"); },
         }) {
        r.Open();
        edit(r.model);
        EXPECT_TRUE(r.model.Dirty());
        r.model.Close();
        EXPECT_FALSE(r.model.Dirty());
        EXPECT_FALSE(r.model.IsOpen());
        edit(r.model); // closed: ignored
        EXPECT_FALSE(r.model.Dirty());
    }
    EXPECT_EQ(r.Binding(kSlotA).kind, kKindProgram); // Cancel changed nothing
    EXPECT_TRUE(r.window.dirty.empty());
}

TEST(KeyAssignment, OkWithoutChangeLeavesProfileAndMainWindowAlone) {
    KeyDialogRig r;
    r.Bind(kSlotA, BindingKind::TypeText, 0, u"abc");
    const uint64_t bytes = r.profile.TextBytes();
    r.Open();
    EXPECT_TRUE(r.model.Ok());
    EXPECT_FALSE(r.model.IsOpen());
    EXPECT_EQ(r.button.look, "usual");
    EXPECT_TRUE(r.button.marks.empty());
    EXPECT_TRUE(r.window.dirty.empty());
    EXPECT_EQ(r.profile.TextBytes(), bytes);
    EXPECT_EQ(r.Binding(kSlotA).kind, kKindText);
}

TEST(KeyAssignment, OkStoresTheBindingMarksTheKeyAndEnablesApply) {
    const struct Case {
        const char* what;
        void (*edit)(KeyAssignmentModel&);
        uint16_t kind;
        uint32_t payload;
        std::u16string text;
        bool marked;
    } cases[] = {
        {"target", [](KeyAssignmentModel& m) { m.SelectKind(kKindRemap), m.ChooseTarget(4); }, kKindRemap, ListCode(4),
         u"", true},
        {"first target", [](KeyAssignmentModel& m) { m.SelectKind(kKindRemap); }, kKindRemap, ListCode(0), u"", true},
        {"program", [](KeyAssignmentModel& m) { m.SelectKind(kKindProgram), m.Browsed(u"C:\\x.exe"); }, kKindProgram, 0,
         u"C:\\x.exe", true},
        {"macro", [](KeyAssignmentModel& m) { m.SelectKind(kKindMacro), m.ChooseMacro(1); }, kKindMacro, 9, u"", true},
        {"text", [](KeyAssignmentModel& m) { m.SelectKind(kKindText), m.EditText(u"hi\r\n"); }, kKindText, 0, u"hi\r\n",
         true},
        {"stop", [](KeyAssignmentModel& m) { m.SelectKind(5); }, 5, 0, u"", true},
        {"default", [](KeyAssignmentModel& m) { m.SelectKind(0); }, 0, 0, u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDialogRig r;
        r.AddMacros({5, 9});
        r.Bind(kSlotA, BindingKind::Blocked, 0);
        r.Open();
        c.edit(r.model);
        EXPECT_TRUE(r.model.Ok());
        EXPECT_EQ(r.Binding(kSlotA).kind, c.kind);
        EXPECT_EQ(r.Binding(kSlotA).payload, c.payload);
        EXPECT_EQ(r.Binding(kSlotA).keyCode, 0);
        EXPECT_EQ(r.profile.Text(kSlotA).filled, !c.text.empty());
        EXPECT_EQ(r.profile.Text(kSlotA).text, c.text);
        EXPECT_EQ(r.button.marks, std::vector<bool>{c.marked});
        EXPECT_EQ(r.window.dirty, std::vector<bool>{true});
        EXPECT_EQ(r.button.look, "usual");
        EXPECT_TRUE(r.prompts.messages.empty());
    }
}

TEST(KeyAssignment, ChangingAProgramToBlockedFreesItsText) {
    KeyDialogRig r;
    r.Bind(kSlotA, BindingKind::RunProgram, 0, u"C:\\a.exe"); // 8 units: 18 bytes
    r.Bind(3, BindingKind::TypeText, 0, u"ab");
    const uint64_t before = r.profile.TextBytes();
    r.Open();
    r.model.SelectKind(1);
    EXPECT_EQ(r.model.Apply(), ApplyOutcome::Stored);
    EXPECT_EQ(r.profile.TextBytes(), before - 18);
    EXPECT_FALSE(r.profile.Text(kSlotA).filled);
    EXPECT_TRUE(r.profile.Text(3).filled);
}

TEST(KeyAssignment, AProgramPathIsCutTo259UnitsButNeverInsideACharacter) {
    const std::u16string plain(300, u'p');
    std::u16string pair(258, u'p');
    pair += u"\U0001F600tail"; // a surrogate pair at units 258 and 259
    for (const auto& [path, kept] : {std::pair{plain, plain.substr(0, 259)}, std::pair{pair, pair.substr(0, 258)}}) {
        KeyDialogRig r;
        r.Open();
        r.model.SelectKind(kKindProgram);
        r.model.EditProgramPath(path);
        EXPECT_EQ(r.model.Apply(), ApplyOutcome::Stored);
        EXPECT_EQ(r.profile.Text(kSlotA).text, kept);
    }
}

TEST(KeyAssignment, TheBuiltInProfileIsNotEditedAndOkStillCloses) {
    KeyDialogRig r;
    r.settings.values[u"ACTIVE"] = u"-1";
    r.Open();
    r.model.SelectKind(1);
    EXPECT_TRUE(r.model.Ok());
    EXPECT_EQ(r.prompts.messages, std::vector<std::u16string>{msg::kCannotEditBuiltIn});
    EXPECT_EQ(std::u16string(msg::kCannotEditBuiltIn), u"你不能在<默认情景模式>下编辑!");
    EXPECT_EQ(r.Binding(kSlotA).kind, 0);
    EXPECT_TRUE(r.window.dirty.empty());
    EXPECT_TRUE(r.button.marks.empty());
    EXPECT_FALSE(r.model.IsOpen());
    EXPECT_EQ(r.button.look, "usual");
}

TEST(KeyAssignment, AMacroKeyOfBankBStoresItsReportCode) {
    KeyDialogRig r;
    r.Open(256 + 5 + 2, 1002); // the third macro-key button while bank B is active
    EXPECT_TRUE(r.model.IsEditingMacroKey());
    r.model.SelectKind(kKindMacro); // no macro in the profile yet
    EXPECT_TRUE(r.model.Ok());
    EXPECT_FALSE(r.model.IsEditingMacroKey());
    EXPECT_EQ(r.Binding(263).kind, kKindMacro);
    EXPECT_EQ(r.Binding(263).payload, 0u);
    EXPECT_EQ(r.Binding(263).keyCode, 0x2304);

    r.Open(kSlotA, kButtonA);
    EXPECT_FALSE(r.model.IsEditingMacroKey());
    EXPECT_TRUE(r.model.IsOpen());
    r.Open(263, 1002); // a second opening while open changes nothing
    EXPECT_EQ(r.model.Index(), kSlotA);
    r.model.Close();
    r.model.Close();
    EXPECT_FALSE(r.model.IsOpen());
}

// The HID library's thread asks while the window thread opens and closes the dialog.
TEST(KeyAssignment, TheMacroKeyFlagIsReadSafelyFromAnotherThread) {
    KeyDialogRig r;
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        while (!stop) seen += r.model.IsEditingMacroKey() + r.model.IsOpen();
    });
    for (int i = 0; i < 200; ++i) {
        r.Open(256 + i % 10, 1000 + i % 5);
        r.model.Close();
    }
    stop = true;
    reader.join();
    EXPECT_FALSE(r.model.IsEditingMacroKey());
    EXPECT_FALSE(r.model.IsOpen());
}

TEST(KeyAssignment, PlacementStaysInTheWorkAreaOfTheButtonsMonitor) {
    using ui::ScreenPoint;
    using ui::ScreenRect;
    constexpr int w = 446, h = 388;
    const ScreenRect screen{0, 0, 1280, 800};
    const struct Case {
        const char* what;
        ScreenRect key, work;
        ScreenPoint at;
    } cases[] = {
        {"room below right", {100, 100, 140, 130}, screen, {140, 130}},
        {"room above right only", {100, 600, 140, 630}, screen, {140, 212}},
        {"right edge, room below: below left", {1200, 100, 1240, 130}, screen, {754, 130}},
        {"right edge, no room below: above left", {1200, 600, 1240, 630}, screen, {754, 212}},
        // The rules give the lower right corner of the button; it is moved up into the screen.
        {"no room on any side", {600, 380, 640, 420}, screen, {640, 412}},
        // Rule 3 (too little room on the left) puts it past the right edge: moved back in.
        {"narrow screen", {300, 100, 340, 130}, {0, 0, 600, 800}, {154, 130}},
        {"second monitor", {1380, 100, 1420, 130}, {1280, 0, 2560, 1024}, {1420, 130}},
        {"second monitor, right edge", {2500, 900, 2540, 930}, {1280, 0, 2560, 1024}, {2054, 512}},
        {"taskbar at the top", {100, 420, 140, 440}, {0, 40, 1280, 800}, {140, 412}},
        {"work area smaller than the dialog", {10, 10, 20, 20}, {0, 0, 400, 300}, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceKeyDialog(c.key, w, h, c.work), c.at) << c.what;
}

} // namespace
} // namespace tw3
