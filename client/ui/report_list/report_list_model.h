// The report list of the configuration dialogs, as a portable model: rows with a caller value and a
// text and background colour per cell, check modes with single check, rows that move and swap with
// all they hold, header sorting with groups, and the in-place edit with its callbacks and keys.
//
// The model is the list's truth. Every change it makes is mirrored to the control through
// ReportListPort; what the user changes in the control itself (a click that selects or checks a row)
// comes back through OnPlatformState. The Win32 ReportList is this model with a list-view port, so a
// dialog's own portable model can drive a ReportListModel in host tests and the real list in the
// client alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/ui/report_list/report_list_messages.h"

namespace tw3::ui {

// Row state flags; a set matches a row when it holds kAnyRow or when every flag of it holds.
inline constexpr unsigned kAnyRow = 0x01;
inline constexpr unsigned kSelected = 0x02;
inline constexpr unsigned kNotSelected = 0x04;
inline constexpr unsigned kChecked = 0x08;
inline constexpr unsigned kNotChecked = 0x10;
inline constexpr unsigned kFocused = 0x20;
inline constexpr unsigned kNotFocused = 0x40;

enum class CheckMode : int { kNone = 0, kCheckBoxes = 1, kSingleCheck = 2, kReadOnly = 3 };

enum class ColumnAlign : int { kLeft = 0, kRight = 1, kCentre = 2 };

// Colours are 0x00BBGGRR; kDefaultColour stands for the system's own colour when setting one.
using Colour = std::uint32_t;
inline constexpr Colour kDefaultColour = 0xFFFFFFFFu;
inline constexpr int kNoRow = -1;

// The longest text an edit box takes, and the longest cell text that find-by-text reads.
inline constexpr int kEditLimit = 100;
inline constexpr std::size_t kFindTextLimit = 259;

struct ReportColumn {
    std::u16string title;
    ColumnAlign align = ColumnAlign::kLeft;
    int width = 0;
};

struct ReportCell {
    std::u16string text;
    int image = -1;
    Colour textColour = 0;
    Colour backColour = 0;
};

enum class MouseButton { kLeft, kMiddle, kRight };
enum class ListKey { kTab, kEnter, kEscape, kSpace, kOther };

// What the model asks of the control. Each call mirrors a change the model has already made.
class ReportListPort {
public:
    virtual ~ReportListPort() = default;
    virtual void ColumnInserted(int index, const ReportColumn& column) = 0;
    virtual void ColumnDeleted(int index) = 0;
    virtual void RowInserted(int row) = 0;
    virtual void RowDeleted(int row) = 0;
    virtual void CellChanged(int row, int column, const ReportCell& cell) = 0;
    // kSelected, kFocused and kChecked as they now hold for the row.
    virtual void StateChanged(int row, unsigned state) = 0;
    virtual void RedrawRows(int row) = 0; // kNoRow: the whole list
    virtual void RedrawSuspended(bool suspended) = 0;
    virtual void GridLinesChanged(bool on) = 0;
    virtual void CheckBoxesChanged(bool on) = 0;
    // Shows the edit box over the cell with its text selected and focused; creates it (again) when
    // there is none or its alignment differs. `extraStyle` is what beginEdit left.
    virtual void OpenEditBox(int row, int column, ColumnAlign align, unsigned extraStyle, bool cellHasImage,
                             const std::u16string& text) = 0;
    virtual std::u16string ReadEditBox() = 0;
    virtual void HideEditBox() = 0;
    virtual void Notify(unsigned message, std::intptr_t wParam, std::intptr_t lParam) = 0;
};

class ReportListModel {
public:
    // Callbacks, each optional. The dialogs reach their own state through their captures.
    // An edited text that differs from the cell: true accepts it.
    using ValidateEdit = std::function<bool(int row, int column, const std::u16string& text)>;
    // Before an edit box opens: true allows it; bits left in `style` go to the edit box's style.
    using BeginEditCheck = std::function<bool(int row, int column, unsigned& style)>;
    // First thing whenever an open edit ends: false forgets the edit and EndEdit returns `result`.
    using EndEditCheck = std::function<bool(bool commit, bool& result)>;
    using BeforeSort = std::function<void()>;
    // Its value is what the header click returns.
    using AfterSort = std::function<std::intptr_t()>;
    // After every check or uncheck, the list's own or the caller's.
    using CheckChanged = std::function<void(int row)>;

    // `defaultText` and `defaultBack` are the system's window-text and window colours.
    explicit ReportListModel(ReportListPort& port, Colour defaultText = 0x000000, Colour defaultBack = 0xFFFFFF);
    ReportListModel(const ReportListModel&) = delete;
    ReportListModel& operator=(const ReportListModel&) = delete;
    virtual ~ReportListModel() = default;

    void SetValidateEdit(ValidateEdit callback) { validateEdit_ = std::move(callback); }
    void SetBeginEdit(BeginEditCheck callback) { beginEdit_ = std::move(callback); }
    void SetEndEdit(EndEditCheck callback) { endEdit_ = std::move(callback); }
    void SetBeforeSort(BeforeSort callback) { beforeSort_ = std::move(callback); }
    void SetAfterSort(AfterSort callback) { afterSort_ = std::move(callback); }
    void SetCheckChanged(CheckChanged callback) { checkChanged_ = std::move(callback); }
    void SetOwner(void* owner) noexcept { owner_ = owner; }
    void* Owner() const noexcept { return owner_; }
    // The caller's flag, 1 while the list changes selection or checks by itself.
    void SetChangeFlag(int* flag) noexcept { changeFlag_ = flag; }

    void SetEditable(bool editable);
    bool Editable() const noexcept { return editable_; }
    void SetGridLines(bool on);
    bool GridLines() const noexcept { return gridLines_; }
    // false for a mode outside 0..3.
    bool SetCheckMode(int mode);
    CheckMode GetCheckMode() const noexcept { return checkMode_; }
    void SetSortable(bool sortable) noexcept { sortable_ = sortable; }
    // Rows whose sort-column text equals `separator` split the list into groups sorted separately;
    // an empty text means no groups.
    void SetGroupSeparator(std::u16string separator) { separator_ = std::move(separator); }

    int InsertColumn(int index, std::u16string title, ColumnAlign align, int width);
    bool DeleteColumn(int index);
    void DeleteAllColumns();
    int ColumnCount() const noexcept { return static_cast<int>(columns_.size()); }
    const ReportColumn* Column(int index) const noexcept;

    // The new row's index, or -1 (no columns, or a negative index); past the end appends.
    int InsertRow(int index, std::u16string text);
    bool SetCellText(int row, int column, std::u16string text);
    bool SetCellInt(int row, int column, std::int64_t value);
    bool SetCellUnsigned(int row, int column, std::uint64_t value);
    // decimals < 0: as short as "%f" allows, trailing zeros and point removed.
    bool SetCellReal(int row, int column, double value, int decimals = -1);
    bool SetCellImage(int row, int column, int image);
    // The cell's text, or an empty text for a cell that does not exist.
    std::u16string CellText(int row, int column) const;
    const ReportCell* Cell(int row, int column) const noexcept;

    bool DeleteRow(int row, bool selectNeighbour = false);
    // Rows matching `flags` (kAnyRow: all); returns how many went.
    int DeleteRows(unsigned flags = kAnyRow);
    // The row's new index; -1 for a row that does not exist. `to` is clamped to the list.
    int MoveRow(int from, int to);
    int MoveRowUp(int row, int by = 1) { return MoveRow(row, row - by); }
    int MoveRowDown(int row, int by = 1) { return MoveRow(row, row + by); }
    int MoveRowToTop(int row) { return MoveRow(row, -1); }
    int MoveRowToBottom(int row) { return MoveRow(row, 2147483647); }
    bool SwapRows(int a, int b);

    int RowCount() const noexcept { return static_cast<int>(rows_.size()); }
    int CountRows(unsigned flags) const noexcept;
    // The next matching row after `start` (a start below -1 begins at row 0), or -1.
    int FindNext(int start, unsigned flags) const noexcept;
    int FindPrevious(int start, unsigned flags) const noexcept;
    bool RowMatches(int row, unsigned flags) const noexcept;
    // The row's kSelected, kFocused and kChecked flags (0 for a row that does not exist).
    unsigned RowState(int row) const noexcept;
    // kSelected, kNotSelected, kChecked, kNotChecked, kFocused, kNotFocused as commands.
    bool SetRowState(int row, unsigned flags);
    int SetRowStates(unsigned match, unsigned flags);
    bool IsChecked(int row) const noexcept { return (RowState(row) & kChecked) != 0; }

    bool SetRowValue(int row, std::intptr_t value);
    std::intptr_t RowValue(int row) const noexcept; // 0 for a row that does not exist

    // row kNoRow: every row; column -1: every column; colour kDefaultColour: the system's.
    bool SetTextColour(int row, int column, Colour colour, bool redraw = true);
    bool SetBackColour(int row, int column, Colour colour, bool redraw = true);
    Colour TextColour(int row, int column) const noexcept; // kDefaultColour for a cell that does not exist
    Colour BackColour(int row, int column) const noexcept;

    // Case-insensitive, first column, -1 when none.
    int FindRowByText(const std::u16string& text) const;

    bool BeginEdit(int row, int column);
    bool EndEdit(bool commit);
    bool Editing() const noexcept { return editRow_ >= 0; }
    int EditRow() const noexcept { return editRow_; }
    int EditColumn() const noexcept { return editColumn_; }

    int SortColumn() const noexcept { return sortColumn_; }
    bool SortAscending() const noexcept { return sortAscending_; }

    // Events from the control. A mouse button (down or double click) on the hit-tested cell (row or
    // column -1 when outside); `platform` lets the control handle the click itself meanwhile.
    void OnMouseButton(MouseButton button, int row, int column, unsigned mouseMessage,
                       const std::function<void()>& platform);
    // A key before dispatch; true swallows it.
    bool OnKey(ListKey key);
    void OnMouseWheel();
    // A vertical scroll: true when it ended an edit and must not scroll.
    bool OnVerticalScroll();
    // A header click; the result is afterSort's value (0 without it).
    std::intptr_t OnHeaderClick(int column, bool headerClickable = true);
    // The control changed a row's state by itself (the user's click): kSelected, kFocused, kChecked.
    void OnPlatformState(int row, unsigned state);

private:
    struct Row {
        std::vector<ReportCell> cells;
        std::intptr_t value = 0;
        unsigned state = 0; // kSelected | kFocused | kChecked
    };
    class ChangeScope;

    bool ValidRow(int row) const noexcept { return row >= 0 && row < RowCount(); }
    bool ValidCell(int row, int column) const noexcept {
        return ValidRow(row) && column >= 0 && column < ColumnCount();
    }
    ReportCell EmptyCell() const { return ReportCell{{}, -1, defaultText_, defaultBack_}; }
    void WriteRow(int row);
    void ApplyState(int row, unsigned state);
    void UncheckAllBut(int keep);
    void SelectOnly(int row);
    void ResetSort() noexcept;
    bool SetColour(int row, int column, Colour colour, bool redraw, bool text);
    void SortRange(int first, int last, int column, bool ascending);

    ReportListPort& port_;
    Colour defaultText_;
    Colour defaultBack_;
    ValidateEdit validateEdit_;
    BeginEditCheck beginEdit_;
    EndEditCheck endEdit_;
    BeforeSort beforeSort_;
    AfterSort afterSort_;
    CheckChanged checkChanged_;
    void* owner_ = nullptr;
    int* changeFlag_ = nullptr;
    std::vector<ReportColumn> columns_;
    std::vector<Row> rows_;
    bool editable_ = false;
    bool gridLines_ = false;
    CheckMode checkMode_ = CheckMode::kCheckBoxes;
    bool sortable_ = true;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    std::u16string separator_;
    int editRow_ = -1;
    int editColumn_ = -1;
    bool boxOpen_ = false;
    bool ending_ = false;
};

// Number texts for cells: "%d", "%u", and "%.<n>f" or a trimmed "%f". Bounded whatever the count.
std::u16string FormatSigned(std::int64_t value);
std::u16string FormatUnsigned(std::uint64_t value);
std::u16string FormatReal(double value, int decimals);

} // namespace tw3::ui
