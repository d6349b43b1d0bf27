// Macro ids, the commit of the editor's list, step rules and the recorder.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/profiles/macro_model.h"
#include "client/profiles/profile_messages.h"
#include "keycodes/key_tables.h"
#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

// Checks the rules beneath the macro editor without its model: giving out ids, committing a list
// of rows, naming, the step list and the recorder. A commit takes the rows, the selected row and
// the steps on show, and updates profile, bindings and window together or not at all. The recorder
// turns hook events into steps, which it adds to a MacroStepList under that list's rules on delay,
// position and size. Rows and lists are passed by reference, so several tests also check what a
// call leaves in them.
MacroRecord Record(uint16_t id, bool isNew = false, std::u16string_view name = u"m") {
    MacroRecord r = NewMacroRecord(name, id);
    r.isNew = isNew ? 1 : 0;
    return r;
}

TEST(MacroIds, SmallestFreeIdIsGiven) {
    EXPECT_EQ(allocateMacroId({}), 1);
    EXPECT_EQ(allocateMacroId({1, 2, 4}), 3);
    EXPECT_EQ(allocateMacroId({1, 4}), 2);
    std::vector<uint16_t> all;
    for (uint16_t i = 1; i <= 100; ++i) all.push_back(i);
    // Ids run from 1 to 100, and 0 says that none is free, so 0 can't be used as a macro's id.
    EXPECT_EQ(allocateMacroId(all), 0);
    // Index 57 holds id 58, as the ids start at 1.
    all.erase(all.begin() + 57);
    EXPECT_EQ(allocateMacroId(all), 58);
}

// Steps as they stand after an edit: dirty is set so that a commit has something to store and its
// clearing of the flag can be seen.
MacroStepList Shown(std::vector<MacroEvent> steps) {
    MacroStepList list;
    list.steps = std::move(steps);
    list.dirty = true;
    return list;
}

// Three committed macros and four keys, one for each way a binding can relate to the list: its
// macro deleted, its macro kept, no macro chosen, and a payload that only resembles an id.
struct CommitRig {
    CommitRig() {
        resetToDefaultProfile(profile);
        profile.SetMacros({Record(1), Record(2), Record(4)});
        setBinding(profile, 0x10, BindingKind::PlayMacro, 2, u""); // the macro deleted below
        setBinding(profile, 0x11, BindingKind::PlayMacro, 4, u"");
        setBinding(profile, 0x12, BindingKind::PlayMacro, 0, u"");       // no macro chosen yet
        // The low 16 bits of 0x10004 are 4, a valid id, but a commit compares the whole payload
        // and so finds no macro for it.
        setBinding(profile, 0x13, BindingKind::PlayMacro, 0x10004, u""); // not an id of any row
    }
    const KeyBinding& B(int i) { return profile.Block()->bindings[i]; }
    bool Commit(std::vector<MacroRecord>& rows, int selected, MacroStepList& shown) {
        return commitMacroList(profile, window, prompts, rows, selected, shown);
    }
    EditingProfile profile;
    test::FakeWindow window;
    test::FakePrompts prompts;
};

TEST(CommitMacroList, BindingsOfADeletedIdGivenToANewMacroBecomeDefault) {
    CommitRig rig;
    // The editor deletes id 2 and adds a macro, which gets the freed id.
    std::vector<MacroRecord> rows = {Record(1), Record(4)};
    // Ids 1 and 4 are in use, so the new macro gets 2, the id that key 0x10 still names. Matching
    // by id alone would make that key play a macro it was never given.
    rows.push_back(Record(allocateMacroId({1, 4}), true, u"new"));
    ASSERT_EQ(rows.back().macroId, 2);
    MacroStepList shown = Shown({{0, 0x1E, 0}, {5, 0x1E, 1}});
    ASSERT_TRUE(rig.Commit(rows, 2, shown));
    EXPECT_FALSE(shown.dirty) << "the editor is clean after its Apply";

    // Kind 0 is Default and 4 is PlayMacro. Key 0x10 is reset because the row with id 2 is marked
    // new, and new rows don't count as the target of older bindings.
    EXPECT_EQ(rig.B(0x10).kind, 0);
    EXPECT_EQ(rig.B(0x10).payload, 2u) << "payload left as it was";
    EXPECT_EQ(rig.B(0x11).kind, 4);
    EXPECT_EQ(rig.B(0x12).kind, 4);
    // Payload 0 means no macro was chosen, so the commit fills in the id of the first row, which
    // is 1.
    EXPECT_EQ(rig.B(0x12).payload, 1u) << "tied to the first macro";
    EXPECT_EQ(rig.B(0x13).kind, 0);
    EXPECT_EQ(rig.window.cleared, (std::vector<int>{0x10, 0x13}));
    EXPECT_EQ(rig.window.dirty, std::vector<bool>{true});

    ASSERT_EQ(rig.profile.MacroCount(), 3);
    const MacroRecord& added = rig.profile.Macros()[2];
    // The mark is cleared in the profile's copy and, as checked further down, in the caller's row.
    // If the row kept it, the next Apply would take the macro for new again and reset its keys.
    EXPECT_EQ(added.isNew, 0);
    EXPECT_EQ(added.eventCount, 2);
    EXPECT_EQ(added.steps[1].delayMs, 5u);
    EXPECT_EQ(added.steps[1].action, 1);
    EXPECT_EQ(added.steps[2].keyCode, 0) << "steps beyond the count are zero";

    // The editor stays open with the same rows: the added macro is a committed one now, so a
    // binding made to it survives the next Apply and deleting it asks about that binding.
    EXPECT_EQ(rows[2].isNew, 0);
    setBinding(rig.profile, 0x14, BindingKind::PlayMacro, 2, u"");
    EXPECT_TRUE(isMacroReferenced(rig.profile, rows[2]));
    // The first commit cleared the flag; it is set again to act as a later edit.
    shown.dirty = true;
    ASSERT_TRUE(rig.Commit(rows, -1, shown));
    EXPECT_EQ(rig.B(0x14).kind, 4);
    EXPECT_EQ(rig.B(0x14).payload, 2u);
}

TEST(CommitMacroList, EmptyListLeavesUnchosenBindingsAndDropsTheRest) {
    CommitRig rig;
    std::vector<MacroRecord> rows;
    MacroStepList shown;
    ASSERT_TRUE(rig.Commit(rows, -1, shown));
    // With no first row to tie it to, the unchosen binding stays PlayMacro with payload 0 instead
    // of becoming Default. Key 0x11 names id 4, which no longer exists, and is reset.
    EXPECT_EQ(rig.B(0x12).kind, 4);
    EXPECT_EQ(rig.B(0x12).payload, 0u);
    EXPECT_EQ(rig.B(0x11).kind, 0);
    EXPECT_EQ(rig.profile.MacroCount(), 0);
}

TEST(CommitMacroList, ShortMemoryAbandonsTheCommitAndKeepsTheEditorDirty) {
    CommitRig rig;
    std::vector<MacroRecord> rows = {Record(9, true)};
    MacroStepList shown = Shown({{1, 2, 0}});
    // Takes the place of the step that gets memory for the new list and reports failure. It has to
    // run before anything is changed, which the checks below confirm for profile, bindings, window
    // and rows.
    const auto failing = [](std::vector<MacroRecord>&, size_t) { return false; };
    EXPECT_FALSE(commitMacroList(rig.profile, rig.window, rig.prompts, rows, 0, shown, failing));
    EXPECT_EQ(rig.profile.MacroCount(), 3);
    EXPECT_EQ(rig.B(0x10).kind, 4);
    EXPECT_TRUE(rig.window.dirty.empty());
    EXPECT_TRUE(rig.window.cleared.empty());
    // So that OK does not close the editor on edits that went nowhere.
    EXPECT_TRUE(shown.dirty);
    EXPECT_EQ(rig.prompts.messages, std::vector<std::u16string>{msg::kMacroCommitOutOfMemory});
    // Not even the caller's row was touched: it is still new, and the one step on show was not
    // copied into it.
    EXPECT_EQ(rows[0].isNew, 1);
    EXPECT_EQ(rows[0].eventCount, 0);
}

TEST(MacroReferences, OnlyCommittedMacrosNamedByABindingNeedConfirmation) {
    CommitRig rig;
    EXPECT_TRUE(isMacroReferenced(rig.profile, Record(2)));
    EXPECT_TRUE(isMacroReferenced(rig.profile, Record(4))) << "low 16 bits of 0x10004 count too";
    // Key 0x12 plays a macro but names id 0. It is tied to the first macro only by a commit, so
    // until then it doesn't count as a use of id 1.
    EXPECT_FALSE(isMacroReferenced(rig.profile, Record(1)));
    // A new macro may have been given the id of a deleted one; bindings with that id were meant
    // for the old macro, so there is nothing to ask about.
    EXPECT_FALSE(isMacroReferenced(rig.profile, Record(2, true)));
}

TEST(MacroNames, ReservedNameAndCaseBlindComparison) {
    EXPECT_TRUE(IsReservedMacroName(u"空宏"));
    EXPECT_FALSE(IsReservedMacroName(u"空宏1"));
    EXPECT_TRUE(SameMacroName(u"Macro-a", u"mACRO-A"));
    EXPECT_FALSE(SameMacroName(u"ab", u"abc"));
    MacroRecord r = Record(1);
    SetMacroName(r, std::u16string(300, u'x'));
    // The name field has 252 units and setting a name keeps the last for the terminator, so 300
    // letters are cut to 251.
    EXPECT_EQ(MacroName(r).size(), 251u);
}

// Gives out a prepared list of times, one further for each sleep. Running past the end throws from
// times.at, so a wait that should have ended fails the test instead of going on forever.
struct StepClock final : MacroClock {
    LocalTime Now() override { return times.at(at); }
    void SleepMs(uint32_t ms) override {
        slept += ms;
        ++at;
    }
    std::vector<LocalTime> times;
    size_t at = 0;
    uint32_t slept = 0;
};

TEST(MacroNames, DefaultNameIsTheTimeAndWaitsOutAClash) {
    StepClock clock;
    clock.times = {{9, 5, 7, 42}, {9, 5, 7, 58}};
    EXPECT_EQ(defaultMacroName(clock, {}), u"宏-090507042");
    // Back to the first time, whose name is now taken. One sleep of 16 ms leads to the second
    // time, and 42 + 16 = 58 ends the new name.
    clock.at = 0;
    EXPECT_EQ(defaultMacroName(clock, {Record(1, false, u"宏-090507042")}), u"宏-090507058");
    EXPECT_EQ(clock.slept, 16u);
}

TEST(MacroSteps, AddStepRules) {
    MacroStepList list;
    list.recordDelay = true;
    EXPECT_TRUE(list.addStep(40, 0x1E, 0));
    EXPECT_TRUE(list.addStep(50, 0x1E, 1));
    list.selected = 0; // a middle step: new steps follow it, in order
    // Goes in at index 1, behind the selected step 0, and becomes the selected step itself. The
    // next one therefore lands at index 2, and the release of A with its 50 ms is pushed to index
    // 3.
    EXPECT_TRUE(list.addStep(7, 0x30, 5));
    EXPECT_TRUE(list.addStep(8, 0x30, 1));
    ASSERT_EQ(list.steps.size(), 4u);
    EXPECT_EQ(list.steps[1].keyCode, 0x30);
    EXPECT_EQ(list.steps[1].action, 0) << "an action above 1 is a press";
    EXPECT_EQ(list.steps[2].delayMs, 8u);
    EXPECT_EQ(list.steps[3].delayMs, 50u);
    EXPECT_EQ(list.selected, 2);
    EXPECT_TRUE(list.dirty);

    list.recordDelay = false;
    // With no step selected a new one goes to the end. Its 900 ms become 1 because delays are not
    // being recorded.
    list.selected = -1;
    EXPECT_TRUE(list.addStep(900, 0x1F, 0));
    EXPECT_EQ(list.steps.back().delayMs, 1u);
    while (list.steps.size() < 576) list.addStep(1, 0x20, 0);
    EXPECT_FALSE(list.addStep(1, 0x21, 0)) << "the 577th step is dropped";
    EXPECT_EQ(list.steps.size(), 576u);

    // Shown from a record, only the steps in use, however large its count.
    MacroRecord r = Record(1);
    r.eventCount = 3;
    list.Show(r);
    EXPECT_EQ(list.steps.size(), 3u);
    EXPECT_EQ(list.selected, -1);
    // The largest count a 16-bit field can hold; both ways of reading the steps must stop at the
    // 576 the record has.
    r.eventCount = 0xFFFF;
    list.Show(r);
    EXPECT_EQ(list.steps.size(), 576u);
    EXPECT_EQ(UsedSteps(r).size(), 576u);
    // A name without its terminator ends with the record.
    std::fill(std::begin(r.name), std::end(r.name), u'n');
    EXPECT_EQ(MacroName(r), std::u16string(252, u'n'));

    const StepRowText row = StepRow({1234, 0x1E, 1});
    EXPECT_EQ(row.delay, u"1234");
    EXPECT_EQ(row.action, u"↑");
    // Rows follow the same rule as added steps: only action 1 is a release, and 7 is shown as a
    // press.
    EXPECT_EQ(StepRow({0, 0x1E, 7}).action, u"↓");
    EXPECT_FALSE(row.key.empty());
}

// lParam of a keyboard hook event: scan code in bits 16-23, extended bit 24, previous state
// bit 30, transition bit 31.
uint32_t KeyData(uint32_t scan, bool extended, bool wasDown, bool release) {
    // KeyData(0x53, true, false, false) gives 0x01530001, the first press of an extended key. With
    // wasDown set and release clear, the same event would be an auto-repeat.
    return 1u | (scan << 16) | (extended ? 1u << 24 : 0) | (wasDown ? 1u << 30 : 0) | (release ? 1u << 31 : 0);
}

// The scan code decides if it belongs with the virtual key, and the extended bit adds 0x100, so
// 0x53 becomes 0x153. If the scan code is missing or belongs to another key, the virtual key is
// used instead.
TEST(Recorder, KeyCodeOfHookEvents) {
    struct {
        uint32_t vk, scan;
        bool extended;
        KeyCode expected;
    } cases[] = {
        {0x41, 0x1E, false, 0x1E},                   // A: its row lists VK 'A'
        {0xFF, 0x5A, true, 0x15A},                   // VK 0xFF takes the scan code as it is
        {0x41, 0x00, false, CodeOfVirtualKey(0x41)}, // no scan code: by virtual key
        {0x2E, 0x53, true, 0x153},                   // Delete (E0)
        {0x42, 0x1E, false, CodeOfVirtualKey(0x42)}, // scan code of A with VK 'B'
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyCodeOfHookEvent(c.vk, KeyData(c.scan, c.extended, false, false)), c.expected)
            << c.vk << " " << c.scan;
    }
}

TEST(Recorder, HeldKeyGivesOnePressAndOneRelease) {
    MacroStepList list;
    list.recordDelay = true;
    MacroRecorder rec;
    EXPECT_FALSE(rec.OnKeyEvent(0x41, KeyData(0x1E, false, false, false), 5, list)) << "not recording yet";
    rec.Start(1000);
    EXPECT_TRUE(rec.OnKeyEvent(0x41, KeyData(0x1E, false, false, false), 1030, list));
    // Auto-repeats at 33 ms are taken but add no step, and they must not move the time that delays
    // are measured from: the release at 1600 gets 1600 - 1030 = 570.
    for (uint32_t t = 1100; t < 1500; t += 33)
        EXPECT_TRUE(rec.OnKeyEvent(0x41, KeyData(0x1E, false, true, false), t, list));
    EXPECT_TRUE(rec.OnKeyEvent(0x41, KeyData(0x1E, false, true, true), 1600, list));
    EXPECT_TRUE(rec.OnKeyEvent(0x1B, KeyData(0x01, false, false, false), 1600, list)) << "Esc is recorded too";
    ASSERT_EQ(list.steps.size(), 3u);
    EXPECT_EQ(list.steps[0].delayMs, 30u);
    EXPECT_EQ(list.steps[1].delayMs, 570u);
    EXPECT_EQ(list.steps[1].action, 1);
    // No time has passed since the release, yet a measured delay of 0 is stored as 2.
    EXPECT_EQ(list.steps[2].delayMs, 2u) << "same tick";
    EXPECT_EQ(list.steps[2].keyCode, 0x01);
    rec.Stop();
    EXPECT_FALSE(rec.OnKeyEvent(0x41, KeyData(0x1E, false, false, false), 1700, list));
}

TEST(Recorder, PrintScreenGetsAnExtraPressAndDelayOffGivesOneMs) {
    for (bool delays : {true, false}) {
        MacroStepList list;
        list.recordDelay = delays;
        MacroRecorder rec;
        rec.Start(0);
        // The key comes as a release with no press before it. A press is put in front, 3 ms with
        // delays on, so that playing the macro presses the key at all; the measured 250 ms stay
        // with the release.
        EXPECT_TRUE(rec.OnKeyEvent(0x2C, KeyData(0x37, true, false, true), 250, list));
        ASSERT_EQ(list.steps.size(), 2u);
        EXPECT_EQ(list.steps[0].keyCode, 0x137);
        EXPECT_EQ(list.steps[0].action, 0);
        EXPECT_EQ(list.steps[0].delayMs, delays ? 3u : 1u);
        EXPECT_EQ(list.steps[1].action, 1);
        EXPECT_EQ(list.steps[1].delayMs, delays ? 250u : 1u);
    }
}

TEST(Recorder, MeasuredDelayIsCutToTheLargestAStepMayHave) {
    MacroStepList list;
    list.recordDelay = true;
    MacroRecorder rec;
    // Starts 0x100 ticks before the 32-bit counter wraps. Unsigned subtraction still gives the
    // right distance: 0x100 - 0xFFFFFF00 is 0x200, or 512 ms.
    rec.Start(0xFFFFFF00u);
    EXPECT_TRUE(rec.OnKeyEvent(0x41, KeyData(0x1E, false, false, false), 0x100, list)); // the tick wrapped
    // 5000000 ms after the press, more than a step may have, so the delay is cut to the maximum
    // and the release is kept.
    EXPECT_TRUE(rec.OnKeyEvent(0x41, KeyData(0x1E, false, true, true), 0x100 + 5000000, list));
    ASSERT_EQ(list.steps.size(), 2u);
    EXPECT_EQ(list.steps[0].delayMs, 0x200u);
    EXPECT_EQ(list.steps[1].delayMs, kMacroDelayMax);
}

TEST(Recorder, AFullListKeepsNoPressWithoutRoomForItsRelease) {
    // A down, Print Screen down, B down, B up, Print Screen up, A up, recorded into lists that
    // already hold from 560 to 576 steps (releases, so they leave nothing down).
    const struct {
        uint32_t vk, scan;
        bool extended, release;
    } events[] = {{0x41, 0x1E, false, false}, {0x2C, 0x37, true, false}, {0x42, 0x30, false, false},
                  {0x42, 0x30, false, true},  {0x2C, 0x37, true, true},  {0x41, 0x1E, false, true}};
    for (size_t before = 560; before <= 576; ++before) {
        MacroStepList list;
        // Filled with releases of a key the events don't use, so what is down at the end can come
        // only from the recorded part.
        list.steps.assign(before, MacroEvent{1, 0x20, 1});
        MacroRecorder rec;
        rec.Start(0);
        uint32_t tick = 0;
        for (const auto& e : events)
            EXPECT_TRUE(rec.OnKeyEvent(e.vk, KeyData(e.scan, e.extended, e.release, e.release), tick += 10, list));
        ASSERT_LE(list.steps.size(), 576u);
        // Plays back the recorded steps to see which keys stay down. A second press of a key
        // already down changes nothing, which allows for the extra presses of Print Screen.
        std::vector<KeyCode> down;
        for (size_t i = before; i < list.steps.size(); ++i) {
            const MacroEvent& s = list.steps[i];
            const auto at = std::find(down.begin(), down.end(), s.keyCode);
            if (s.action == 0 && at == down.end()) down.push_back(s.keyCode);
            if (s.action == 1 && at != down.end()) down.erase(at);
        }
        EXPECT_TRUE(down.empty()) << before << " steps before: a key stays down";
        // The six events make eight steps: two for A, two for B and four for Print Screen. Up to
        // 568 earlier steps all eight fit; above that some may be dropped, but never so that a key
        // is left pressed.
        if (before <= 576 - 8) {
            EXPECT_EQ(list.steps.size(), before + 8) << "with room, every step is kept";
        }
    }
}

TEST(Recorder, EventsWithoutAKeyCodePassUnrecorded) {
    MacroStepList list;
    MacroRecorder rec;
    rec.Start(0);
    const uint32_t unknownVk = 0xE8; // no row and no map entry
    // Makes sure the key is really unknown; if the tables ever listed it, the checks below would
    // fail for a misleading reason.
    ASSERT_EQ(CodeOfVirtualKey(unknownVk), 0);
    // Returns false though recording is on, so a key that can't be stored as a step is not
    // swallowed.
    EXPECT_FALSE(rec.OnKeyEvent(unknownVk, KeyData(0, false, false, false), 10, list));
    EXPECT_TRUE(list.steps.empty());
}

} // namespace
} // namespace tw3
