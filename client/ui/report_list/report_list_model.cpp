/*
 * Keeps the rows, columns, check marks, sort order and in-place edit of a report list, changing
 * its own data first and then telling the control through the port. Methods that reshape the list
 * first end an open edit, and because that can run callbacks that change the list, several check
 * their indices again afterwards. Row states changed by the model go through ApplyState, and those
 * changed by the control arrive in OnPlatformState. Changes to cell text and new rows forget the
 * recorded sort, so the next header click sorts ascending.
 */
#include "client/ui/report_list/report_list_model.h"

#include <algorithm>
#include <cstdio>

namespace tw3::ui {
namespace {

// The three flags a row stores (0x2A together). The kNot... flags are questions or commands and
// are masked out of a stored state.
constexpr unsigned kStateBits = kSelected | kFocused | kChecked;
// A double carries no more than this many decimals worth showing; a larger count would only make
// the text (and the buffer it is formatted into) grow without bound.
constexpr int kMaxDecimals = 100;

// Each char becomes one UTF-16 unit, which is right for ASCII alone.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Case folding for find-by-text: Latin, Latin-1, Greek and Cyrillic capitals, which is what a
// profile or macro name typed on a Western or Cyrillic keyboard can differ in.
char16_t Fold(char16_t c) {
    // In these ranges the small letter lies 0x20 above the capital: 'A' 0x41 gives 'a' 0x61. 0xD7
    // is the multiplication sign and 0x3A2 is unassigned, so both stay as they are.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
    // This Cyrillic block has its small letters 0x50 higher: 0x401 gives 0x451.
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    return c;
}

} // namespace

// Sets the caller's change flag for as long as the list changes selection or checks by itself.
class ReportListModel::ChangeScope {
public:
    // Saving the old value lets scopes nest: when UncheckAllBut runs inside OnMouseButton's scope,
    // its end puts back 1, and the flag drops when the outer scope ends. Without a flag the scope
    // does nothing.
    explicit ChangeScope(int* flag) : flag_(flag), previous_(flag ? *flag : 0) {
        if (flag_) *flag_ = 1;
    }
    ~ChangeScope() {
        if (flag_) *flag_ = previous_;
    }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

private:
    int* flag_;
    int previous_;
};

std::u16string FormatSigned(std::int64_t value) { return Widen(std::to_string(value)); }
std::u16string FormatUnsigned(std::uint64_t value) { return Widen(std::to_string(value)); }

// A negative count means six decimals with the tail trimmed: 2.5 is printed as "2.500000" and
// becomes "2.5", while 3 becomes "3". A count of 2 keeps "2.50".
std::u16string FormatReal(double value, int decimals) {
    const bool trim = decimals < 0;
    const int precision = trim ? 6 : std::min(decimals, kMaxDecimals);
    // The first call just measures. The buffer gets one more character for the terminating null,
    // which the resize then drops.
    const int length = std::snprintf(nullptr, 0, "%.*f", precision, value);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", precision, value);
    text.resize(static_cast<std::size_t>(length));
    // Without a point there is nothing to trim; "inf" and "nan" pass through unchanged.
    if (trim && text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return Widen(text);
}

ReportListModel::ReportListModel(ReportListPort& port, Colour defaultText, Colour defaultBack)
    : port_(port), defaultText_(defaultText), defaultBack_(defaultBack) {}

void ReportListModel::SetEditable(bool editable) {
    if (Editing()) EndEdit(true);
    editable_ = editable;
}

void ReportListModel::SetGridLines(bool on) {
    if (Editing()) EndEdit(true);
    gridLines_ = on;
    port_.GridLinesChanged(on);
}

bool ReportListModel::SetCheckMode(int mode) {
    if (mode < 0 || mode > 3) return false;
    if (Editing()) EndEdit(true);
    checkMode_ = static_cast<CheckMode>(mode);
    port_.CheckBoxesChanged(mode != 0);
    // Switching the boxes on resets every row's box in the control: show the rows' own states again.
    for (int row = 0; row < RowCount(); ++row) port_.StateChanged(row, rows_[row].state);
    // kNoRow equals no row index, so this clears every check, including a lone one.
    if (checkMode_ == CheckMode::kSingleCheck) UncheckAllBut(kNoRow);
    return true;
}

// A negative index is refused and one past the end appends: with 3 columns, index 9 becomes 3.
int ReportListModel::InsertColumn(int index, std::u16string title, ColumnAlign align, int width) {
    if (index < 0) return -1;
    if (Editing()) EndEdit(true);
    index = std::min(index, ColumnCount());
    columns_.insert(columns_.begin() + index, ReportColumn{std::move(title), align, width});
    // Each row holds exactly one cell per column. The cell accessors check against ColumnCount()
    // alone, so rows and columns_ must grow and shrink together.
    for (Row& row : rows_) row.cells.insert(row.cells.begin() + index, EmptyCell());
    port_.ColumnInserted(index, columns_[index]);
    // Controls differ in which sub-item a column inserted before others takes: write the rows again.
    for (int row = 0; row < RowCount(); ++row) WriteRow(row);
    return index;
}

bool ReportListModel::DeleteColumn(int index) {
    if (index < 0 || index >= ColumnCount()) return false;
    if (Editing()) EndEdit(true);
    // Ending the edit may have run callbacks that removed columns.
    if (index >= ColumnCount()) return false;
    columns_.erase(columns_.begin() + index);
    for (Row& row : rows_) row.cells.erase(row.cells.begin() + index);
    port_.ColumnDeleted(index);
    for (int row = 0; row < RowCount(); ++row) WriteRow(row);
    if (sortColumn_ == index) ResetSort();
    return true;
}

// Goes from the last column down, so no remaining index shifts. The rows stay, with no cells,
// which is why FindRowByText checks for columns before it reads cell 0.
void ReportListModel::DeleteAllColumns() {
    if (Editing()) EndEdit(true);
    while (ColumnCount() > 0) DeleteColumn(ColumnCount() - 1);
}

// The pointer leads into columns_ and is good until columns are inserted or deleted.
const ReportColumn* ReportListModel::Column(int index) const noexcept {
    return index >= 0 && index < ColumnCount() ? &columns_[index] : nullptr;
}

int ReportListModel::InsertRow(int index, std::u16string text) {
    if (index < 0 || columns_.empty()) return -1;
    if (Editing()) EndEdit(true);
    index = std::min(index, RowCount());
    Row row;
    row.cells.assign(columns_.size(), EmptyCell());
    row.cells[0].text = std::move(text);
    rows_.insert(rows_.begin() + index, std::move(row));
    ResetSort();
    // The control needs the row before WriteRow can fill in its cells and state.
    port_.RowInserted(index);
    WriteRow(index);
    return index;
}

bool ReportListModel::SetCellText(int row, int column, std::u16string text) {
    if (!ValidCell(row, column)) return false;
    if (Editing()) EndEdit(true);
    if (!ValidCell(row, column)) return false;
    ReportCell& cell = rows_[row].cells[column];
    cell.text = std::move(text);
    // New text in any column counts as breaking the order, even outside the sorted column.
    ResetSort();
    port_.CellChanged(row, column, cell);
    return true;
}

bool ReportListModel::SetCellInt(int row, int column, std::int64_t value) {
    return SetCellText(row, column, FormatSigned(value));
}
bool ReportListModel::SetCellUnsigned(int row, int column, std::uint64_t value) {
    return SetCellText(row, column, FormatUnsigned(value));
}
bool ReportListModel::SetCellReal(int row, int column, double value, int decimals) {
    return SetCellText(row, column, FormatReal(value, decimals));
}

// An image affects neither the sort order nor the edited text, so the recorded sort and an open
// edit are left alone.
bool ReportListModel::SetCellImage(int row, int column, int image) {
    if (!ValidCell(row, column)) return false;
    ReportCell& cell = rows_[row].cells[column];
    cell.image = image;
    port_.CellChanged(row, column, cell);
    return true;
}

std::u16string ReportListModel::CellText(int row, int column) const {
    return ValidCell(row, column) ? rows_[row].cells[column].text : std::u16string{};
}

const ReportCell* ReportListModel::Cell(int row, int column) const noexcept {
    return ValidCell(row, column) ? &rows_[row].cells[column] : nullptr;
}

bool ReportListModel::DeleteRow(int row, bool selectNeighbour) {
    if (!ValidRow(row)) return false;
    // An edit in the row that goes is dropped, not written into it.
    if (Editing()) EndEdit(editRow_ != row);
    if (!ValidRow(row)) return false;
    if (selectNeighbour && RowCount() > 1) {
        // The next row takes over, or the previous one when the last row goes. With 5 rows,
        // deleting row 2 selects row 3, which then moves up to 2; deleting row 4 selects row 3.
        // This happens before the erase, while the indices still fit.
        const int neighbour = row + 1 < RowCount() ? row + 1 : row - 1;
        ApplyState(neighbour, rows_[neighbour].state | kSelected | kFocused);
    }
    rows_.erase(rows_.begin() + row);
    port_.RowDeleted(row);
    return true;
}

int ReportListModel::DeleteRows(unsigned flags) {
    if (Editing()) EndEdit(false);
    port_.RedrawSuspended(true);
    int deleted = 0;
    // Runs from the bottom up, so a deletion does not shift the rows still to be tested.
    for (int row = RowCount() - 1; row >= 0; --row) {
        if (!RowMatches(row, flags)) continue;
        rows_.erase(rows_.begin() + row);
        port_.RowDeleted(row);
        ++deleted;
    }
    port_.RedrawSuspended(false);
    return deleted;
}

int ReportListModel::MoveRow(int from, int to) {
    if (!ValidRow(from)) return -1;
    if (Editing()) EndEdit(true);
    if (!ValidRow(from)) return -1;
    // Turns the -1 of MoveRowToTop into 0 and the huge value of MoveRowToBottom into the last
    // index.
    to = std::clamp(to, 0, RowCount() - 1);
    if (to == from) return from;
    Row moved = std::move(rows_[from]);
    rows_.erase(rows_.begin() + from);
    port_.RowDeleted(from);
    // `to` is the row's final index, so it needs no correction after the erase: in A B C D, moving
    // 0 to 2 leaves B C D and then gives B C A D.
    rows_.insert(rows_.begin() + to, std::move(moved));
    port_.RowInserted(to);
    WriteRow(to);
    return to;
}

bool ReportListModel::SwapRows(int a, int b) {
    if (!ValidRow(a) || !ValidRow(b)) return false;
    if (Editing()) EndEdit(true);
    if (!ValidRow(a) || !ValidRow(b)) return false;
    if (a == b) return true;
    // The whole row changes place, with its value, colours and state; the control sees no
    // insertion or deletion, just two rewritten rows.
    std::swap(rows_[a], rows_[b]);
    WriteRow(a);
    WriteRow(b);
    return true;
}

bool ReportListModel::RowMatches(int row, unsigned flags) const noexcept {
    if (!ValidRow(row)) return false;
    if (flags & kAnyRow) return true;
    const unsigned s = rows_[row].state;
    // A flag that was not asked for passes. So flags of 0 match any existing row, and kSelected
    // with kNotSelected matches none.
    const auto holds = [&](unsigned flag, bool condition) { return !(flags & flag) || condition; };
    return holds(kSelected, s & kSelected) && holds(kNotSelected, !(s & kSelected)) && holds(kChecked, s & kChecked) &&
           holds(kNotChecked, !(s & kChecked)) && holds(kFocused, s & kFocused) && holds(kNotFocused, !(s & kFocused));
}

int ReportListModel::CountRows(unsigned flags) const noexcept {
    int count = 0;
    for (int row = 0; row < RowCount(); ++row) count += RowMatches(row, flags) ? 1 : 0;
    return count;
}

// `start` itself is not tested, so passing the last hit back in walks through the matches; -1
// begins at row 0.
int ReportListModel::FindNext(int start, unsigned flags) const noexcept {
    for (int row = std::max(start + 1, 0); row < RowCount(); ++row)
        if (RowMatches(row, flags)) return row;
    return -1;
}

// A start at or beyond RowCount() begins at the last row.
int ReportListModel::FindPrevious(int start, unsigned flags) const noexcept {
    for (int row = std::min(start - 1, RowCount() - 1); row >= 0; --row)
        if (RowMatches(row, flags)) return row;
    return -1;
}

unsigned ReportListModel::RowState(int row) const noexcept { return ValidRow(row) ? rows_[row].state : 0; }

bool ReportListModel::SetRowState(int row, unsigned flags) {
    if (!ValidRow(row)) return false;
    if (Editing()) EndEdit(true);
    if (!ValidRow(row)) return false;
    unsigned state = rows_[row].state;
    // Each pair sets before it clears, so if both flags are given the kNot... one wins. Flags not
    // mentioned keep the row's present state.
    if (flags & kSelected) state |= kSelected;
    if (flags & kNotSelected) state &= ~kSelected;
    if (flags & kChecked) state |= kChecked;
    if (flags & kNotChecked) state &= ~kChecked;
    if (flags & kFocused) state |= kFocused;
    if (flags & kNotFocused) state &= ~kFocused;
    // The other rows are unchecked first, so two checks do not show together. That can run the
    // check callback, which may remove rows, hence the test before ApplyState.
    if ((flags & kChecked) && checkMode_ == CheckMode::kSingleCheck) UncheckAllBut(row);
    if (ValidRow(row)) ApplyState(row, state);
    return true;
}

// Rows are matched one at a time against their state at that moment. Under single check, checking
// three rows with kAnyRow returns 3 but leaves just the last one checked, as each step unchecks
// the one before.
int ReportListModel::SetRowStates(unsigned match, unsigned flags) {
    int changed = 0;
    for (int row = 0; row < RowCount(); ++row) {
        if (RowMatches(row, match) && SetRowState(row, flags)) ++changed;
    }
    return changed;
}

bool ReportListModel::SetRowValue(int row, std::intptr_t value) {
    if (!ValidRow(row)) return false;
    // The value belongs to the caller and is not passed to the control.
    rows_[row].value = value;
    return true;
}

std::intptr_t ReportListModel::RowValue(int row) const noexcept { return ValidRow(row) ? rows_[row].value : 0; }

bool ReportListModel::SetColour(int row, int column, Colour colour, bool redraw, bool text) {
    if ((row != kNoRow && !ValidRow(row)) || column < -1 || column >= ColumnCount()) return false;
    // The marker is replaced before storing, so a cell holds the real colour to paint with.
    if (colour == kDefaultColour) colour = text ? defaultText_ : defaultBack_;
    const int firstRow = row == kNoRow ? 0 : row;
    // For an empty list this is -1, and the loop does not run.
    const int lastRow = row == kNoRow ? RowCount() - 1 : row;
    const int firstColumn = column == -1 ? 0 : column;
    const int lastColumn = column == -1 ? ColumnCount() - 1 : column;
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = firstColumn; c <= lastColumn; ++c) {
            ReportCell& cell = rows_[r].cells[c];
            (text ? cell.textColour : cell.backColour) = colour;
        }
    }
    // Colours are not sent through CellChanged; a caller setting many cells can pass false and
    // redraw once at the end.
    if (redraw) port_.RedrawRows(row);
    return true;
}

bool ReportListModel::SetTextColour(int row, int column, Colour colour, bool redraw) {
    return SetColour(row, column, colour, redraw, true);
}
bool ReportListModel::SetBackColour(int row, int column, Colour colour, bool redraw) {
    return SetColour(row, column, colour, redraw, false);
}
Colour ReportListModel::TextColour(int row, int column) const noexcept {
    return ValidCell(row, column) ? rows_[row].cells[column].textColour : kDefaultColour;
}
Colour ReportListModel::BackColour(int row, int column) const noexcept {
    return ValidCell(row, column) ? rows_[row].cells[column].backColour : kDefaultColour;
}

int ReportListModel::FindRowByText(const std::u16string& text) const {
    const auto same = [](const std::u16string& a, const std::u16string& b) {
        // The sizes are compared first because std::equal reads as many characters from b as a
        // has.
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
    };
    for (int row = 0; row < RowCount(); ++row) {
        if (columns_.empty()) break;
        // The whole text has to match, not just its beginning. Only the cell text is cut to 259
        // characters, so a longer search text finds nothing.
        if (same(rows_[row].cells[0].text.substr(0, kFindTextLimit), text)) return row;
    }
    return -1;
}

bool ReportListModel::BeginEdit(int row, int column) {
    if (!editable_ || !ValidCell(row, column)) return false;
    // Asking again for the cell already being edited keeps the box and what was typed in it.
    if (row == editRow_ && column == editColumn_ && boxOpen_) return true;
    if (Editing()) EndEdit(true);
    if (!ValidCell(row, column)) return false;
    // Recorded before the selection changes and the callback runs, so Editing() is already true
    // for them.
    editRow_ = row;
    editColumn_ = column;
    SelectOnly(row);
    unsigned style = 0;
    if (beginEdit_ && !beginEdit_(row, column, style)) {
        // A refused edit is not left recorded: a later end would read a box never opened for it.
        editRow_ = editColumn_ = -1;
        return false;
    }
    // The callback may have deleted the row or column, and the cell reference below is taken only
    // after this check.
    if (!ValidCell(row, column)) {
        editRow_ = editColumn_ = -1;
        return false;
    }
    const ReportCell& cell = rows_[row].cells[column];
    port_.OpenEditBox(row, column, columns_[column].align, style, cell.image >= 0, cell.text);
    boxOpen_ = true;
    return true;
}

bool ReportListModel::EndEdit(bool commit) {
    // Callbacks and the hiding of the box can lead back here; ending_ makes such an inner call
    // return at once.
    if (!Editing() || ending_) return false;
    ending_ = true;
    const int row = editRow_;
    const int column = editColumn_;
    const auto forget = [&] {
        // The box is hidden while ending_ is still set, so an end caused by the hiding itself is
        // ignored.
        if (boxOpen_) port_.HideEditBox();
        boxOpen_ = false;
        editRow_ = editColumn_ = -1;
        ending_ = false;
    };
    if (endEdit_) {
        bool result = false;
        // When the callback returns false, nothing is written to the cell, even on a commit, and
        // the caller gets the callback's own result.
        if (!endEdit_(commit, result)) {
            forget();
            return result;
        }
    }
    // Only the box opened for this cell holds its text.
    if (boxOpen_ && commit && ValidCell(row, column)) {
        // Has to be read before forget() hides the box.
        std::u16string text = port_.ReadEditBox();
        // Unchanged text skips validation, the sort reset and the parent's message.
        if (text != rows_[row].cells[column].text) {
            // A refused text leaves the cell as it was, yet the edit still ended, so the result is
            // true.
            if (validateEdit_ && !validateEdit_(row, column, text)) {
                forget();
                return true;
            }
            // The edit is closed before the cell is written, so whoever handles the change or the
            // message finds no edit open and may start another.
            forget();
            if (ValidCell(row, column)) {
                ReportCell& cell = rows_[row].cells[column];
                cell.text = std::move(text);
                ResetSort();
                port_.CellChanged(row, column, cell);
                port_.Notify(kCellEditedMessage, row, column);
            }
            return true;
        }
    }
    forget();
    return true;
}

void ReportListModel::OnMouseButton(MouseButton button, int row, int column, unsigned mouseMessage,
                                    const std::function<void()>& platform) {
    const bool wasEditing = Editing();
    // Taken before the control handles the click, since the click itself may select, focus or
    // check the row. Comparing with it later shows what the click changed.
    const unsigned before = RowState(row);
    const bool wasSelectedAndFocused = (before & (kSelected | kFocused)) == (kSelected | kFocused);
    if (wasEditing) EndEdit(true);
    if (platform) platform();

    bool checkHandled = false;
    // The XOR leaves kChecked set only if the click flipped the box.
    if (checkMode_ != CheckMode::kNone && ValidRow(row) && ((rows_[row].state ^ before) & kChecked)) {
        const bool nowChecked = (rows_[row].state & kChecked) != 0;
        if (checkMode_ == CheckMode::kReadOnly) {
            ChangeScope scope(changeFlag_);
            // Puts the old check back but keeps the selection and focus the click produced.
            ApplyState(row, (rows_[row].state & ~kChecked) | (before & kChecked));
            return;
        }
        {
            ChangeScope scope(changeFlag_);
            if (checkMode_ == CheckMode::kSingleCheck && nowChecked) UncheckAllBut(row);
            for (int r = 0; r < RowCount(); ++r)
                if (r != row && (rows_[r].state & kSelected)) ApplyState(r, rows_[r].state & ~kSelected);
            if (ValidRow(row)) ApplyState(row, rows_[row].state | kSelected | kFocused);
        }
        // Sent after the scope has ended, so the caller's change flag is back to its earlier value
        // when the parent reacts.
        port_.Notify(kCheckToggledMessage, row, mouseMessage);
        checkHandled = true;
    }
    if (button != MouseButton::kLeft || !editable_ || checkHandled || wasEditing) return;
    // Editing takes a click on a row that was already selected and focused; the first click on a
    // row just selects it. A click that toggled a box or ended another edit does not get this far.
    if (wasSelectedAndFocused) BeginEdit(row, column);
}

bool ReportListModel::OnKey(ListKey key) {
    if (Editing()) {
        switch (key) {
        // Swallowed without ending the edit.
        case ListKey::kTab: return true;
        case ListKey::kEnter: EndEdit(true); return true;
        case ListKey::kEscape: EndEdit(false); return true;
        default: return false;
        }
    }
    // Outside an edit Space is swallowed, so the control does not get it and cannot toggle a check
    // box with it.
    return key == ListKey::kSpace;
}

void ReportListModel::OnMouseWheel() {
    // Scrolling would move the cell away from under the box, so the typed text is dropped.
    if (Editing() && boxOpen_) EndEdit(false);
}

bool ReportListModel::OnVerticalScroll() {
    if (!Editing()) return false;
    EndEdit(false);
    return true;
}

std::intptr_t ReportListModel::OnHeaderClick(int column, bool headerClickable) {
    if (!sortable_) return 0;
    if (beforeSort_) beforeSort_();
    // Worked out before the edit ends, because a committed edit resets the sort. With column 2
    // sorted ascending, a click on it gives descending even if an edit is open.
    const bool ascending = column != sortColumn_ ? true : !sortAscending_;
    if (Editing()) EndEdit(true);
    if (column < 0 || column >= ColumnCount() || !headerClickable) return 0;
    sortColumn_ = column;
    sortAscending_ = ascending;
    // Each run of rows between separator rows is a group of its own; separators stay where they are.
    int first = 0;
    // Runs one step past the last row to close the final group. For b, a, ---, d, c with "---" as
    // separator, the ranges 0 to 2 and 3 to 5 are sorted, giving a, b, ---, c, d.
    for (int row = 0; row <= RowCount(); ++row) {
        const bool separator = row < RowCount() && !separator_.empty() && rows_[row].cells[column].text == separator_;
        if (row == RowCount() || separator) {
            SortRange(first, row, column, ascending);
            first = row + 1;
        }
    }
    // The control still shows the old order; its rows are overwritten in place, states included.
    for (int row = 0; row < RowCount(); ++row) WriteRow(row);
    port_.Notify(kSortedMessage, column, ascending ? 1 : 0);
    return afterSort_ ? afterSort_() : 0;
}

void ReportListModel::SortRange(int first, int last, int column, bool ascending) {
    if (last - first < 2) return;
    // Texts compare by character code, so "10" comes before "9" and "Z" before "a". Descending
    // swaps the operands instead of negating the result, which keeps the comparison strict and
    // leaves equal rows in their present order.
    std::stable_sort(rows_.begin() + first, rows_.begin() + last, [&](const Row& a, const Row& b) {
        const std::u16string& x = a.cells[column].text;
        const std::u16string& y = b.cells[column].text;
        return ascending ? x < y : y < x;
    });
}

// Records what the control has already done, so it sends nothing back through StateChanged.
void ReportListModel::OnPlatformState(int row, unsigned state) {
    if (!ValidRow(row)) return;
    state &= kStateBits;
    Row& changed = rows_[row];
    const unsigned old = changed.state;
    // Also stops echoes: ApplyState stores the state before telling the control, so a report of
    // that same state ends here.
    if (state == old) return;
    changed.state = state;
    // The control keeps one focused row; a newly focused row takes the focus from the others.
    if ((state & kFocused) && !(old & kFocused)) {
        for (int r = 0; r < RowCount(); ++r)
            if (r != row) rows_[r].state &= ~kFocused;
    }
    if (((state ^ old) & kChecked) && checkChanged_) checkChanged_(row);
}

void ReportListModel::WriteRow(int row) {
    for (int column = 0; column < ColumnCount(); ++column) port_.CellChanged(row, column, rows_[row].cells[column]);
    port_.StateChanged(row, rows_[row].state);
}

// The caller must pass a valid row. The focus is first taken from any other row, and the check
// callback runs last, when model and control agree; it may change the list, so row indices need
// checking afterwards.
void ReportListModel::ApplyState(int row, unsigned state) {
    state &= kStateBits;
    const unsigned old = rows_[row].state;
    if ((state & kFocused) && !(old & kFocused)) {
        for (int r = 0; r < RowCount(); ++r) {
            if (r == row || !(rows_[r].state & kFocused)) continue;
            rows_[r].state &= ~kFocused;
            port_.StateChanged(r, rows_[r].state);
        }
    }
    rows_[row].state = state;
    port_.StateChanged(row, state);
    if (((state ^ old) & kChecked) && checkChanged_) checkChanged_(row);
}

void ReportListModel::UncheckAllBut(int keep) {
    ChangeScope scope(changeFlag_);
    // RowCount() is read on each pass because a check callback may remove rows.
    for (int row = 0; row < RowCount(); ++row)
        if (row != keep && (rows_[row].state & kChecked)) ApplyState(row, rows_[row].state & ~kChecked);
}

void ReportListModel::SelectOnly(int row) {
    ChangeScope scope(changeFlag_);
    for (int r = 0; r < RowCount(); ++r)
        if (r != row && (rows_[r].state & kSelected)) ApplyState(r, rows_[r].state & ~kSelected);
    // The row may have gone, since the port was called for the others first.
    if (ValidRow(row)) ApplyState(row, rows_[row].state | kSelected | kFocused);
}

void ReportListModel::ResetSort() noexcept {
    // -1 equals no column, so the next header click counts as a new column and sorts ascending.
    sortColumn_ = -1;
    sortAscending_ = true;
}

} // namespace tw3::ui
