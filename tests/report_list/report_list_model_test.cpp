/*
 * Checks the report list model together with the fake port that mirrors what a real control would
 * show. Calls and clicks go into the model, which updates its own rows, tells the port and sends
 * messages to the parent, so many tests compare the model's rows with the port's and then look at
 * the messages sent. Check modes, moving, sorting, editing, deleting and searching are covered in
 * turn. Edits share one box held by the port: a test opens it, writes boxText and then ends the
 * edit. Number formatting is tested apart, without a list.
 */
#include "client/ui/report_list/report_list_model.h"

#include "tests/report_list/fake_list_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

namespace tw3::ui {
namespace {

using ::testing::ElementsAre;
using testing::FakeListPort;
using testing::SentMessage;

class ReportListTest : public ::testing::Test {
protected:
    // Two columns and the rows given, first-column texts only.
    void Fill(std::initializer_list<const char16_t*> names) {
        list.InsertColumn(0, u"Name", ColumnAlign::kLeft, 100);
        list.InsertColumn(1, u"Value", ColumnAlign::kRight, 60);
        for (const char16_t* name : names) list.InsertRow(list.RowCount(), name);
    }
    std::vector<int> Checked() const {
        std::vector<int> rows;
        for (int r = 0; r < list.RowCount(); ++r)
            if (list.IsChecked(r)) rows.push_back(r);
        return rows;
    }

    FakeListPort port;
    // Holds a reference to the port, so the port must be declared first. The two colours are the
    // text and background that cells with the default colour report.
    ReportListModel list{port, 0x000000, 0xFFFFFF};
};

TEST_F(ReportListTest, ClickedCheckBoxesFollowTheCheckMode) {
    struct Case {
        // 1 lets several rows be checked, 2 keeps at most one, and 3 puts a clicked box back as it
        // was.
        int mode;
        std::vector<int> clicks; // rows whose box is clicked, in order
        std::vector<int> checked;
        int notifications;
    };
    const Case cases[] = {
        {1, {0, 2}, {0, 2}, 2},
        {2, {0, 2}, {2}, 2},
        {2, {1, 1}, {}, 2}, // clicking the checked row leaves no row checked
        {3, {0, 2}, {}, 0}, // read-only: the click is undone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        port = FakeListPort{};
        ReportListModel model{port};
        model.InsertColumn(0, u"A", ColumnAlign::kLeft, 10);
        for (int i = 0; i < 3; ++i) model.InsertRow(i, u"row");
        ASSERT_TRUE(model.SetCheckMode(c.mode));
        EXPECT_TRUE(port.checkBoxes);
        int changes = 0;
        // Counts state changes rather than messages. In mode 3 the callback still runs although
        // the parent is told nothing.
        model.SetCheckChanged([&](int) { ++changes; });
        for (int row : c.clicks) port.Click(model, row, 0, true);
        std::vector<int> checked;
        for (int r = 0; r < 3; ++r) {
            if (model.IsChecked(r)) checked.push_back(r);
            // The control toggles its box by itself, so an undone click has to be sent back to it
            // as well.
            EXPECT_EQ(port.rows[r].state, model.RowState(r)) << "shown state of row " << r;
        }
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(static_cast<int>(port.sent.size()), c.notifications);
        EXPECT_GT(changes, 0);
        if (c.notifications > 0) {
            EXPECT_EQ(port.sent.back(), (SentMessage{kCheckToggledMessage, c.clicks.back(), 0x0201}));
            // The toggled row becomes the one selected and focused row.
            EXPECT_EQ(model.FindNext(-1, kSelected | kFocused), c.clicks.back());
            EXPECT_EQ(model.CountRows(kSelected), 1);
        }
    }
}

TEST_F(ReportListTest, SingleCheckHoldsForProgrammaticChecksWithTheChangeFlagSet) {
    Fill({u"a", u"b", u"c"});
    list.SetCheckMode(1);
    list.SetRowState(0, kChecked);
    list.SetRowState(1, kChecked);
    ASSERT_EQ(Checked(), (std::vector<int>{0, 1}));
    // Two rows are checked at this point. The mode change does not pick one of them to keep.
    list.SetCheckMode(2); // unchecks every row
    EXPECT_TRUE(Checked().empty());

    int flag = 0;
    std::vector<int> flagDuringChange;
    list.SetChangeFlag(&flag);
    list.SetCheckChanged([&](int) { flagDuringChange.push_back(flag); });
    list.SetRowState(0, kChecked);
    list.SetRowState(2, kChecked);
    // Checking row 0 runs the callback with the flag at 0. Checking row 2 first unchecks row 0
    // with the flag at 1, then reports row 2 with the flag back at 0.
    EXPECT_EQ(Checked(), (std::vector<int>{2}));
    // Unchecking row 0 on the way is the list's own doing; the caller's checks are not.
    EXPECT_EQ(flagDuringChange, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(flag, 0);
    list.SetRowState(2, kNotChecked);
    EXPECT_TRUE(Checked().empty());
}

TEST_F(ReportListTest, MoveAndSwapCarryEverythingARowHolds) {
    Fill({u"a", u"b", u"c", u"d"});
    list.SetCellText(1, 1, u"b1");
    list.SetRowValue(1, 42);
    list.SetBackColour(1, 1, 0x0000FF);
    list.SetRowState(1, kSelected | kChecked);

    EXPECT_EQ(list.MoveRowToBottom(1), 3);
    EXPECT_THAT(port.Column(0), ElementsAre(u"a", u"c", u"d", u"b"));
    EXPECT_EQ(list.CellText(3, 1), u"b1");
    EXPECT_EQ(port.rows[3].texts[1], u"b1");
    EXPECT_EQ(list.RowValue(3), 42);
    EXPECT_EQ(list.BackColour(3, 1), 0x0000FFu);
    EXPECT_EQ(list.BackColour(3, 0), 0xFFFFFFu);
    EXPECT_EQ(list.RowState(3), kSelected | kChecked);
    EXPECT_EQ(port.rows[3].state, kSelected | kChecked);

    // Two steps up from row 3 is row 1, giving a, b, c, d again; the move to the top then gives b,
    // a, c, d.
    EXPECT_EQ(list.MoveRowUp(3, 2), 1);
    EXPECT_EQ(list.MoveRowToTop(1), 0);
    EXPECT_THAT(port.Column(0), ElementsAre(u"b", u"a", u"c", u"d"));

    // The ends stay put; indexes outside the list change nothing.
    EXPECT_EQ(list.MoveRowUp(0), 0);
    EXPECT_EQ(list.MoveRowDown(3), 3);
    // An index outside the list gives -1, unlike a move at the ends, which returns the row's own
    // index.
    EXPECT_EQ(list.MoveRow(4, 0), -1);
    EXPECT_EQ(list.MoveRow(-1, 0), -1);
    EXPECT_THAT(port.Column(0), ElementsAre(u"b", u"a", u"c", u"d"));

    EXPECT_TRUE(list.SwapRows(0, 3));
    EXPECT_THAT(port.Column(0), ElementsAre(u"d", u"a", u"c", u"b"));
    EXPECT_EQ(list.RowValue(3), 42);
    EXPECT_EQ(list.RowState(3), kSelected | kChecked);
    EXPECT_EQ(list.RowState(0), 0u);
    EXPECT_FALSE(list.SwapRows(0, 4));
    EXPECT_FALSE(list.SwapRows(-1, 0));
}

TEST_F(ReportListTest, CellAndStateFunctionsRefuseIndexesOutsideTheList) {
    Fill({u"a"});
    // With one row and two columns, the valid cells are (0, 0) and (0, 1). The extreme ints make
    // sure that the range check holds far outside the list too.
    const std::pair<int, int> outside[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 2}, {INT_MAX, 0}, {0, INT_MIN}};
    for (const auto& [row, column] : outside) {
        SCOPED_TRACE(::testing::Message() << row << "," << column);
        EXPECT_FALSE(list.SetCellText(row, column, u"x"));
        EXPECT_FALSE(list.SetCellReal(row, column, 1.0, 2));
        EXPECT_FALSE(list.SetCellImage(row, column, 1));
        EXPECT_EQ(list.CellText(row, column), u"");
        // A missing cell reports kDefaultColour itself, while an existing cell with the default
        // colour reports the real colour given to the constructor.
        EXPECT_EQ(list.TextColour(row, column), kDefaultColour);
        EXPECT_EQ(list.BackColour(row, column), kDefaultColour);
        EXPECT_FALSE(list.BeginEdit(row, column));
    }
    for (int row : {-1, 1, INT_MAX}) {
        EXPECT_FALSE(list.SetRowState(row, kChecked));
        EXPECT_FALSE(list.SetRowValue(row, 1));
        EXPECT_FALSE(list.DeleteRow(row));
        EXPECT_EQ(list.RowState(row), 0u);
    }
    // Column -1 stands for the whole row, but that does not excuse a row outside the list.
    EXPECT_FALSE(list.SetTextColour(1, -1, 0));
    EXPECT_FALSE(list.SetTextColour(-1, 2, 0));
    EXPECT_FALSE(list.DeleteColumn(2));
    EXPECT_EQ(list.InsertRow(-1, u"x"), -1);
    EXPECT_EQ(list.RowCount(), 1);
    EXPECT_EQ(port.rows[0].texts[0], u"a");
}

TEST_F(ReportListTest, ColoursForAllRowsAllColumnsAndTheSystemDefault) {
    Fill({u"a", u"b"});
    EXPECT_TRUE(list.SetTextColour(kNoRow, -1, 0x112233));
    EXPECT_EQ(list.TextColour(1, 1), 0x112233u);
    EXPECT_TRUE(list.SetTextColour(0, 1, kDefaultColour));
    EXPECT_EQ(list.TextColour(0, 1), 0x000000u);
    EXPECT_EQ(list.TextColour(0, 0), 0x112233u);
    // A new column brings default colours into every row.
    list.InsertColumn(1, u"Mid", ColumnAlign::kCentre, 20);
    EXPECT_EQ(list.TextColour(1, 1), 0x000000u);
    EXPECT_EQ(list.TextColour(1, 2), 0x112233u);
    EXPECT_EQ(list.CellText(0, 0), u"a");
}

TEST_F(ReportListTest, HeaderClicksSortEachGroupAndToggleTheDirection) {
    // The "-" row splits the list into b, a and d, C, c. Sorting works inside each group, and the
    // separator stays in row 2 in both directions.
    Fill({u"b", u"a", u"-", u"d", u"C", u"c"});
    list.SetGroupSeparator(u"-");
    std::intptr_t before = 0;
    list.SetBeforeSort([&] { ++before; });
    // The value returned here becomes the result of OnHeaderClick. The refused clicks further down
    // return 0, not 7.
    list.SetAfterSort([] { return std::intptr_t{7}; });

    EXPECT_EQ(list.OnHeaderClick(0), 7);
    EXPECT_THAT(port.Column(0), ElementsAre(u"a", u"b", u"-", u"C", u"c", u"d")); // ordinal: 'C' < 'c'
    EXPECT_EQ(port.sent.back(), (SentMessage{kSortedMessage, 0, 1}));
    list.OnHeaderClick(0);
    EXPECT_THAT(port.Column(0), ElementsAre(u"b", u"a", u"-", u"d", u"c", u"C"));
    EXPECT_EQ(port.sent.back(), (SentMessage{kSortedMessage, 0, 0}));
    EXPECT_FALSE(list.SortAscending());

    // Another column starts ascending again; so does the same column once a cell changed.
    list.OnHeaderClick(1);
    EXPECT_TRUE(list.SortAscending());
    EXPECT_EQ(list.SortColumn(), 1);
    // The changed text may no longer fit the sorted order, so the list forgets its sort column.
    list.SetCellText(0, 1, u"z");
    EXPECT_EQ(list.SortColumn(), -1);
    EXPECT_EQ(before, 3);

    // No such column, a header that cannot be clicked, a list that does not sort: nothing moves.
    const auto shown = port.Column(0);
    // None of these clicks sends a message, which is why the count stays at the three sorts made
    // above.
    EXPECT_EQ(list.OnHeaderClick(5), 0);
    EXPECT_EQ(list.OnHeaderClick(0, false), 0);
    list.SetSortable(false);
    EXPECT_EQ(list.OnHeaderClick(0), 0);
    EXPECT_EQ(port.Column(0), shown);
    EXPECT_EQ(port.sent.size(), 3u);
}

TEST_F(ReportListTest, SortWithoutSeparatorCarriesRowsWhole) {
    Fill({u"b", u"a"});
    list.SetRowValue(0, 5);
    list.SetRowState(0, kChecked);
    list.OnHeaderClick(0);
    EXPECT_EQ(list.RowValue(1), 5);
    EXPECT_TRUE(list.IsChecked(1));
    EXPECT_EQ(port.rows[1].state, kChecked);
}

TEST_F(ReportListTest, SecondClickOnASelectedCellOpensTheEditAndEnterCommits) {
    Fill({u"a", u"b"});
    list.SetEditable(true);
    // The row is not selected yet, so this click only selects it; the same click repeated opens
    // the edit.
    port.Click(list, 1, 1);
    EXPECT_FALSE(list.Editing());
    EXPECT_EQ(list.FindNext(-1, kSelected), 1);

    port.Click(list, 1, 1);
    ASSERT_TRUE(list.Editing());
    EXPECT_TRUE(port.boxVisible);
    EXPECT_EQ(port.boxAlign, ColumnAlign::kRight);
    EXPECT_TRUE(list.OnKey(ListKey::kTab));
    EXPECT_TRUE(list.Editing());

    port.boxText = u"typed";
    EXPECT_TRUE(list.OnKey(ListKey::kEnter));
    EXPECT_FALSE(list.Editing());
    EXPECT_FALSE(port.boxVisible);
    EXPECT_EQ(list.CellText(1, 1), u"typed");
    EXPECT_EQ(port.rows[1].texts[1], u"typed");
    EXPECT_THAT(port.sent, ElementsAre(SentMessage{kCellEditedMessage, 1, 1}));

    // The row stays selected: a click opens the next edit, a click while editing only ends it.
    // Space is swallowed only while no edit is open.
    port.Click(list, 1, 0);
    EXPECT_TRUE(list.Editing());
    EXPECT_FALSE(list.OnKey(ListKey::kSpace));
    port.Click(list, 1, 0);
    EXPECT_FALSE(list.Editing());
    EXPECT_TRUE(list.OnKey(ListKey::kSpace));
    EXPECT_FALSE(list.OnKey(ListKey::kEnter));
}

TEST_F(ReportListTest, EditEndsWithoutChangingTheCell) {
    struct Case {
        const char* name;
        bool commit;
        const char16_t* typed;
        bool validatorAccepts;
        int validations;
    };
    // The validator is reached only by a commit whose text differs from the cell, hence one call
    // in the last case and none in the first two.
    const Case cases[] = {
        {"cancel", false, u"new", true, 0},
        {"unchanged text", true, u"a", true, 0},
        {"refused by validation", true, u"new", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port = FakeListPort{};
        ReportListModel model{port};
        model.InsertColumn(0, u"A", ColumnAlign::kLeft, 10);
        model.InsertRow(0, u"a");
        model.SetEditable(true);
        int validations = 0;
        model.SetValidateEdit([&](int, int, const std::u16string& text) {
            ++validations;
            EXPECT_EQ(text, c.typed);
            return c.validatorAccepts;
        });
        ASSERT_TRUE(model.BeginEdit(0, 0));
        port.boxText = c.typed;
        // True says that an open edit was ended, not that the cell took the text.
        EXPECT_TRUE(model.EndEdit(c.commit));
        EXPECT_EQ(model.CellText(0, 0), u"a");
        EXPECT_FALSE(port.boxVisible);
        EXPECT_FALSE(model.Editing());
        EXPECT_TRUE(port.sent.empty());
        EXPECT_EQ(validations, c.validations);
    }
}

TEST_F(ReportListTest, ARefusedEditIsNotLeftRecorded) {
    Fill({u"a"});
    list.SetEditable(true);
    list.SetBeginEdit([](int, int, unsigned&) { return false; });
    EXPECT_FALSE(list.BeginEdit(0, 1));
    EXPECT_FALSE(list.Editing());
    EXPECT_FALSE(port.boxEverOpened);
    // Ending now has nothing to read: no box read, no stale text written into the cell.
    port.boxText = u"stale";
    EXPECT_FALSE(list.EndEdit(true));
    EXPECT_EQ(port.boxReads, 0);
    EXPECT_EQ(list.CellText(0, 1), u"");

    list.SetBeginEdit([](int, int, unsigned& style) {
        style = 0x20;
        return true;
    });
    EXPECT_TRUE(list.BeginEdit(0, 1));
    EXPECT_EQ(port.boxStyle, 0x20u);
    EXPECT_EQ(port.boxRow, 0);
    EXPECT_EQ(port.boxColumn, 1);
}

TEST_F(ReportListTest, EndEditCallbackDecidesFirst) {
    Fill({u"a"});
    list.SetEditable(true);
    // Returning false skips the normal end, so the box is closed without being read, and the value
    // put into result becomes what EndEdit returns.
    list.SetEndEdit([](bool, bool& result) {
        result = true;
        return false;
    });
    ASSERT_TRUE(list.BeginEdit(0, 0));
    port.boxText = u"new";
    EXPECT_TRUE(list.EndEdit(true));
    EXPECT_FALSE(list.Editing());
    EXPECT_FALSE(port.boxVisible);
    EXPECT_EQ(list.CellText(0, 0), u"a");
    EXPECT_EQ(port.boxReads, 0);
}

TEST_F(ReportListTest, EditsEndWithoutCommitOnScrollEscapeAndDeletingTheirRow) {
    Fill({u"a", u"b"});
    list.SetEditable(true);
    // Leaves text in the box that differs from the cells, so an edit that was committed by mistake
    // would show up in a cell or as a message.
    const auto typeInto = [&](int row) {
        ASSERT_TRUE(list.BeginEdit(row, 0));
        port.boxText = u"typed";
    };
    typeInto(0);
    EXPECT_TRUE(list.OnVerticalScroll());
    EXPECT_FALSE(list.OnVerticalScroll()); // no edit open: the list scrolls
    typeInto(0);
    list.OnMouseWheel();
    typeInto(0);
    EXPECT_TRUE(list.OnKey(ListKey::kEscape));
    typeInto(1);
    // The edited row itself goes away, so its text is dropped and the parent gets no message about
    // it.
    EXPECT_TRUE(list.DeleteRow(1));
    EXPECT_THAT(port.Column(0), ElementsAre(u"a"));
    EXPECT_TRUE(port.sent.empty());

    // Any other change of the list commits the open edit first.
    typeInto(0);
    list.InsertRow(1, u"c");
    EXPECT_EQ(list.CellText(0, 0), u"typed");
}

TEST_F(ReportListTest, DeleteSelectsTheNeighbourAndDeleteRowsMatchesFlags) {
    Fill({u"a", u"b", u"c", u"d"});
    // The true asks for a neighbour to be selected. The last row has none below it, so the
    // selection goes to row 2.
    EXPECT_TRUE(list.DeleteRow(3, true));
    EXPECT_EQ(list.FindNext(-1, kSelected | kFocused), 2);
    EXPECT_TRUE(list.DeleteRow(0, true));
    EXPECT_EQ(list.FindNext(-5, kSelected), 0); // "b" moved up to row 0
    EXPECT_THAT(port.Column(0), ElementsAre(u"b", u"c"));

    list.SetRowState(1, kChecked);
    // Flags given together must all match one row. c is still selected from the first delete and
    // is now checked, so it counts; b is selected but unchecked. The next line finds nothing
    // because b, the one unchecked row, has the focus.
    EXPECT_EQ(list.CountRows(kChecked | kSelected), 1);
    EXPECT_EQ(list.CountRows(kNotChecked | kNotFocused), 0);
    // The search starts above row 2. Row 1 is checked and is passed over, which leaves row 0.
    EXPECT_EQ(list.FindPrevious(2, kNotChecked), 0);
    EXPECT_EQ(list.FindPrevious(0, kAnyRow), -1);
    EXPECT_EQ(list.DeleteRows(kChecked), 1);
    EXPECT_THAT(port.Column(0), ElementsAre(u"b"));
    list.InsertRow(5, u"e");
    // The insert at 5 was put at the end, so there are two rows. Neither is checked, yet both go,
    // because kAnyRow outweighs the other flag.
    EXPECT_EQ(list.DeleteRows(kAnyRow | kChecked), 2);
    EXPECT_TRUE(port.rows.empty());
}

TEST_F(ReportListTest, FindRowByTextIgnoresCaseAndReadsBoundedText) {
    Fill({u"Alpha", u"\u00C4rger", u"\u4E2D\u6587"});
    // The name is longer than kFindTextLimit, and the cell is compared by its text cut to that
    // limit. The cut name therefore matches row 3, while the full 300 characters match nothing.
    // Within the limit whole texts are compared, so "Alph" does not find "Alpha".
    const std::u16string longName(300, u'x');
    list.InsertRow(3, longName);
    EXPECT_EQ(list.FindRowByText(u"aLPHA"), 0);
    EXPECT_EQ(list.FindRowByText(u"\u00E4RGER"), 1);
    EXPECT_EQ(list.FindRowByText(u"\u4E2D\u6587"), 2);
    EXPECT_EQ(list.FindRowByText(u"Alph"), -1);
    EXPECT_EQ(list.FindRowByText(longName.substr(0, kFindTextLimit)), 3);
    EXPECT_EQ(list.FindRowByText(longName), -1);
}

TEST(ReportListFormat, NumbersAsTheCellsShowThem) {
    EXPECT_EQ(FormatSigned(-42), u"-42");
    EXPECT_EQ(FormatUnsigned(4294967295u), u"4294967295");
    // A count of -1 drops trailing zeros after the point, and the point too when nothing follows
    // it: 2.0 gives 2 while 100 keeps its zeros. A zero or positive count gives exactly that many
    // decimals.
    const struct {
        double value;
        int decimals;
        const char16_t* text;
    } cases[] = {
        {1.5, 2, u"1.50"}, {1.5, -1, u"1.5"},  {2.0, -1, u"2"},     {100.0, -1, u"100"},
        {0.0, -1, u"0"},   {2.0, 0, u"2"},     {-0.75, 1, u"-0.8"}, {1234.5678, -1, u"1234.5678"},
        {1e-7, -1, u"0"},  {3.0, 3, u"3.000"}, {-12.0, -1, u"-12"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatReal(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
}

TEST(ReportListFormat, AnyDecimalCountStaysBounded) {
    EXPECT_EQ(FormatReal(1.0, 100), u"1." + std::u16string(100, u'0'));
    EXPECT_EQ(FormatReal(1.0, INT_MAX), FormatReal(1.0, 100));
    // The 200 decimals asked for are cut to 100. 1e308 has 309 digits before the point, so the
    // text is 309 + 1 + 100 = 410 characters long.
    const std::u16string huge = FormatReal(1e308, 200);
    EXPECT_EQ(huge.size(), 309u + 1u + 100u);
}

} // namespace
} // namespace tw3::ui
