#include "client/ui/report_list/win32/report_list.h"

#include "client/ui/model/display_scale.h"

#include <string>

namespace tw3::ui::win32 {
namespace {

constexpr LONG_PTR kForcedStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LVS_REPORT; // 0x50300001
// The type bits must be cleared before LVS_REPORT is set, because they hold a number rather than
// flags: LVS_SMALLICON (2) combined with LVS_REPORT (1) would give 3, which is LVS_LIST.
constexpr LONG_PTR kClearedStyle = LVS_TYPEMASK | LVS_EDITLABELS | LVS_NOSCROLL;                // 0x2203
constexpr DWORD kKeptExStyle = LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES;                     // 0x22
constexpr int kImageShift = 16;

// Copies code unit by code unit. That is enough because wchar_t is 16 bits wide on Windows, so
// surrogate pairs pass through unchanged.
std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

DWORD EditAlignStyle(ColumnAlign align) {
    switch (align) {
    case ColumnAlign::kCentre: return ES_CENTER;
    case ColumnAlign::kRight: return ES_RIGHT;
    default: return ES_LEFT;
    }
}

int ColumnFormat(ColumnAlign align) {
    switch (align) {
    case ColumnAlign::kCentre: return LVCFMT_CENTER;
    case ColumnAlign::kRight: return LVCFMT_RIGHT;
    default: return LVCFMT_LEFT;
    }
}

} // namespace

// Marks a scope in which this class itself is changing the control. It is a count and not a flag
// because scopes nest: Subclass holds one while the overrides it calls open their own. The
// destructor also runs when an exception leaves the scope, so the count returns to its earlier
// value.
class ReportList::Writing {
public:
    explicit Writing(ReportList& list) : list_(list) { ++list_.writing_; }
    ~Writing() { --list_.writing_; }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

private:
    ReportList& list_;
};

// ReportListPort is the first base, so it is already constructed when the model receives a
// reference to it.
ReportList::ReportList()
    : ReportListModel(static_cast<ReportListPort&>(*this), GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW)) {}

// The edit box goes first, while its handle is still known. IsWindow covers a box that was already
// destroyed together with its parent list.
ReportList::~ReportList() {
    if (edit_ && IsWindow(edit_)) DestroyWindow(edit_);
    Detach();
}

// A child window's id travels in the menu parameter. If subclassing fails, the new window is
// destroyed again, so a false result leaves no control behind.
bool ReportList::Create(HWND parent, const RECT& rect, int id) noexcept {
    const HWND list =
        CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, rect.left,
                        rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (!list) return false;
    if (Subclass(list)) return true;
    DestroyWindow(list);
    return false;
}

// The replay can throw, for instance when a string copy runs out of memory. The catch then
// detaches from the control and reports false, which keeps the noexcept promise.
bool ReportList::Subclass(HWND list) noexcept {
    if (!Attach(list)) return false;
    try {
        ForceStyles();
        // Whatever the model already holds (a list filled before its control existed) is shown now.
        Writing writing(*this);
        // The order matters: subitem text needs a column to appear under, and LVM_SETITEM can only
        // fill a row that exists, so each row is inserted empty before its cells are written.
        for (int column = 0; column < ColumnCount(); ++column) ColumnInserted(column, *Column(column));
        for (int row = 0; row < RowCount(); ++row) {
            RowInserted(row);
            for (int column = 0; column < ColumnCount(); ++column) CellChanged(row, column, *Cell(row, column));
        }
        GridLinesChanged(GridLines());
        CheckBoxesChanged(GetCheckMode() != CheckMode::kNone);
        // States come after the check boxes, because switching those on gives the rows the
        // control's own unchecked image, which this pass replaces with the model's state.
        for (int row = 0; row < RowCount(); ++row) StateChanged(row, RowState(row));
    } catch (...) {
        Detach();
        return false;
    }
    return true;
}

void ReportList::ForceStyles() noexcept {
    const HWND list = Handle();
    // Clipping the children keeps the list's own painting (hot tracking, redraws) off the edit box.
    const LONG_PTR style = (GetWindowLongPtrW(list, GWL_STYLE) & ~kClearedStyle) | kForcedStyle | WS_CLIPCHILDREN;
    SetWindowLongPtrW(list, GWL_STYLE, style);
    // Windows caches frame data, so the new scroll bar styles take effect only once
    // SWP_FRAMECHANGED makes it recalculate the frame. The other flags leave position, size, order
    // and activation alone.
    SetWindowPos(list, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, kKeptExStyle, kKeptExStyle);
}

// Without a control the call has no effect and the handle is not remembered, so call it after
// Subclass or Create.
void ReportList::SetSmallImages(HIMAGELIST images) noexcept {
    if (Handle()) SendMessageW(Handle(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

void ReportList::ColumnInserted(int index, const ReportColumn& column) {
    if (!Handle()) return;
    Writing writing(*this);
    std::wstring title = ToWide(column.title);
    LVCOLUMNW item{};
    item.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    item.fmt = ColumnFormat(column.align);
    item.cx = ScaleLength(column.width, scale_);
    item.pszText = title.data();
    SendMessageW(Handle(), LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&item));
}

void ReportList::SetScale(int percent) noexcept {
    scale_ = percent;
    if (!Handle()) return;
    Writing writing(*this);
    for (int column = 0; column < ColumnCount(); ++column)
        SendMessageW(Handle(), LVM_SETCOLUMNWIDTH, column, ScaleLength(Column(column)->width, scale_));
    // An edit that is open stays open, with its text, over its cell's new place.
    if (edit_ && IsWindowVisible(edit_) && Editing()) PlaceEditBox(EditRow(), EditColumn(), SWP_NOACTIVATE);
}

void ReportList::ColumnDeleted(int index) {
    if (!Handle()) return;
    Writing writing(*this);
    SendMessageW(Handle(), LVM_DELETECOLUMN, index, 0);
}

// The row starts with empty text at the model's index; CellChanged fills it afterwards. Model rows
// and list items share the same numbering throughout.
void ReportList::RowInserted(int row) {
    if (!Handle()) return;
    Writing writing(*this);
    wchar_t empty[1] = {};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = empty;
    SendMessageW(Handle(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void ReportList::RowDeleted(int row) {
    if (!Handle()) return;
    Writing writing(*this);
    SendMessageW(Handle(), LVM_DELETEITEM, row, 0);
}

void ReportList::CellChanged(int row, int column, const ReportCell& cell) {
    if (!Handle()) return;
    Writing writing(*this);
    std::wstring text = ToWide(cell.text);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = text.data();
    // A negative image in the model means none. Passing -1 through would mean I_IMAGECALLBACK, and
    // the control would ask its parent for an image instead.
    item.iImage = cell.image >= 0 ? cell.image : I_IMAGENONE;
    SendMessageW(Handle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void ReportList::StateChanged(int row, unsigned state) {
    if (!Handle()) return;
    Writing writing(*this);
    LVITEMW item{};
    // Both bits are always in the mask, so a flag missing from the state is cleared and not merely
    // left unset.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = ((state & kSelected) ? LVIS_SELECTED : 0) | ((state & kFocused) ? LVIS_FOCUSED : 0);
    if (GetCheckMode() != CheckMode::kNone) {
        item.stateMask |= LVIS_STATEIMAGEMASK;
        // State images count from 1: index 1 (0x1000) is the empty box and index 2 (0x2000) the
        // ticked one. Without check boxes these bits stay out of the mask.
        item.state |= INDEXTOSTATEIMAGEMASK((state & kChecked) ? 2 : 1);
    }
    SendMessageW(Handle(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// A negative row stands for the whole list.
void ReportList::RedrawRows(int row) {
    if (!Handle()) return;
    if (row < 0) InvalidateRect(Handle(), nullptr, FALSE);
    else SendMessageW(Handle(), LVM_REDRAWITEMS, row, row);
}

void ReportList::RedrawSuspended(bool suspended) {
    if (!Handle()) return;
    SendMessageW(Handle(), WM_SETREDRAW, suspended ? FALSE : TRUE, 0);
    // Turning redraw back on does not repaint what changed meanwhile, so the whole list is
    // invalidated, with erasing to clear the area of removed rows.
    if (!suspended) InvalidateRect(Handle(), nullptr, TRUE);
}

void ReportList::GridLinesChanged(bool on) {
    if (!Handle()) return;
    Writing writing(*this);
    // The first parameter is the mask, so only the grid-line bit changes, whether it is set or
    // cleared.
    SendMessageW(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, on ? LVS_EX_GRIDLINES : 0);
}

void ReportList::CheckBoxesChanged(bool on) {
    if (!Handle()) return;
    Writing writing(*this);
    SendMessageW(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, on ? LVS_EX_CHECKBOXES : 0);
}

void ReportList::OpenEditBox(int row, int column, ColumnAlign align, unsigned extraStyle, bool cellHasImage,
                             const std::u16string& text) {
    const HWND list = Handle();
    if (!list) return;
    const DWORD style = WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | ES_NOHIDESEL | EditAlignStyle(align) | extraStyle;
    // A box made for another alignment or other style bits is made again: an edit control does not
    // take either once created.
    if (edit_ &&
        (editAlign_ != align || static_cast<DWORD>(GetWindowLongPtrW(edit_, GWL_STYLE) & ~WS_VISIBLE) != style)) {
        DestroyWindow(edit_);
        edit_ = nullptr;
    }
    if (!edit_) {
        edit_ = CreateWindowExW(0, L"EDIT", L"", style, 0, 0, 0, 0, list, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!edit_) return;
        editAlign_ = align;
    }
    SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
    editHasImage_ = cellHasImage;
    const std::wstring wide = ToWide(text);
    SetWindowTextW(edit_, wide.c_str());
    PlaceEditBox(row, column, SWP_SHOWWINDOW);
    SendMessageW(edit_, EM_SETSEL, 0, -1);
    SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
    SetFocus(edit_);
    SendMessageW(edit_, EM_LIMITTEXT, kEditLimit, 0);
}

// Over the cell, in the list's font: both change with the display scale.
void ReportList::PlaceEditBox(int row, int column, UINT flags) {
    const HWND list = Handle();
    SendMessageW(edit_, WM_SETFONT, SendMessageW(list, WM_GETFONT, 0, 0), FALSE);
    RECT cell{};
    cell.top = column;
    cell.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
    if (column != 0 && editHasImage_ && SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0))
        cell.left += ScaleLength(kImageShift, scale_);
    SetWindowPos(edit_, HWND_TOP, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, flags);
}

std::u16string ReportList::ReadEditBox() {
    if (!edit_) return {};
    const int length = GetWindowTextLengthW(edit_);
    // One extra unit holds the terminator, which the resize then drops: "abc" needs a buffer of 4
    // and ends with length 3. A failed read gives an empty string.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(edit_, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return std::u16string(text.begin(), text.end());
}

void ReportList::HideEditBox() {
    if (!edit_) return;
    // Read before hiding, so the answer cannot depend on what hiding does to the focus. Focus held
    // by another window is left there.
    const bool hadFocus = GetFocus() == edit_;
    ShowWindow(edit_, SW_HIDE);
    // The focus goes back to the list rather than to a hidden window that keys would vanish into.
    if (hadFocus && Handle()) SetFocus(Handle());
}

void ReportList::Notify(unsigned message, std::intptr_t wParam, std::intptr_t lParam) {
    if (Handle()) SendMessageW(GetParent(Handle()), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

void ReportList::SyncRow(int row) {
    const UINT state = static_cast<UINT>(
        SendMessageW(Handle(), LVM_GETITEMSTATE, row, LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK));
    const UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
    unsigned flags = ((state & LVIS_SELECTED) ? kSelected : 0) | ((state & LVIS_FOCUSED) ? kFocused : 0);
    // Image 0 means the control shows no check box for the row, so the model's own check mark is
    // kept. Otherwise 0x2000 shifted by 12 gives 2, which is checked.
    const bool checked = image != 0 ? image == 2 : IsChecked(row);
    if (checked) flags |= kChecked;
    OnPlatformState(row, flags);
}

// Each return value asks for the next, finer stage: list, then item, then subitem. Only at the
// subitem stage are colours set, and CDRF_NEWFONT makes the control use them.
LRESULT ReportList::CustomDraw(NMLVCUSTOMDRAW& draw) const {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if (const ReportCell* cell = Cell(static_cast<int>(draw.nmcd.dwItemSpec), draw.iSubItem)) {
            draw.clrText = cell->textColour;
            draw.clrTextBk = cell->backColour;
        }
        return CDRF_NEWFONT;
    default: return CDRF_DODEFAULT;
    }
}

bool ReportList::OnReflected(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
    if (message != WM_NOTIFY) return false;
    const NMHDR& header = *reinterpret_cast<const NMHDR*>(lParam);
    // Codes such as NM_CUSTOMDRAW are shared by several control types with different structures,
    // so the sender is checked before the casts below.
    if (header.hwndFrom != Handle()) return false;
    switch (header.code) {
    case NM_CUSTOMDRAW: result = CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)); return true;
    case LVN_ITEMCHANGED: {
        const auto& change = *reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (writing_ == 0 && (change.uChanged & LVIF_STATE)) {
            // An item index of -1 means the change applies to every item.
            if (change.iItem < 0)
                for (int row = 0; row < RowCount(); ++row) SyncRow(row);
            else SyncRow(change.iItem);
        }
        return false; // the dialog may follow selection changes too
    }
    case LVN_COLUMNCLICK: {
        const auto& click = *reinterpret_cast<const NMLISTVIEW*>(lParam);
        const bool clickable = !(GetWindowLongPtrW(Handle(), GWL_STYLE) & LVS_NOSORTHEADER);
        result = static_cast<LRESULT>(OnHeaderClick(click.iSubItem, clickable));
        return true;
    }
    default: return false;
    }
}

// Returning true consumes the message. Wheel messages are reported to the model while the edit box
// is visible, yet still go on to be dispatched.
bool ReportList::PreTranslate(MSG& message) {
    if (message.hwnd != Handle() && (!edit_ || message.hwnd != edit_)) return false;
    if (message.message == WM_MOUSEWHEEL) {
        if (edit_ && IsWindowVisible(edit_)) OnMouseWheel();
        return false;
    }
    if (message.message != WM_KEYDOWN) return false;
    switch (message.wParam) {
    case VK_TAB: return OnKey(ListKey::kTab);
    case VK_RETURN: return OnKey(ListKey::kEnter);
    case VK_ESCAPE: return OnKey(ListKey::kEscape);
    case VK_SPACE: return OnKey(ListKey::kSpace);
    default: return false;
    }
}

LRESULT ReportList::OnMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    MouseButton button = MouseButton::kLeft;
    if (message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK) button = MouseButton::kMiddle;
    if (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) button = MouseButton::kRight;
    LVHITTESTINFO hit{};
    // The coordinates are signed: 0xFFFF must become -1, not 65535, for a point left of or above
    // the client area.
    hit.pt.x = static_cast<short>(LOWORD(lParam));
    hit.pt.y = static_cast<short>(HIWORD(lParam));
    SendMessageW(Handle(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    const int row = hit.iItem;
    const int column = row >= 0 ? hit.iSubItem : -1;
    LRESULT result = 0;
    // The control's own handling is passed as a callback, so the model decides whether and when it
    // runs. If it is not called, the result stays 0.
    OnMouseButton(button, row, column, message, [&] { result = Default(message, wParam, lParam); });
    return result;
}

LRESULT ReportList::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: return OnMouse(message, wParam, lParam);
    case WM_MOUSEWHEEL:
        if (edit_ && IsWindowVisible(edit_)) OnMouseWheel();
        break;
    case WM_VSCROLL:
        if (OnVerticalScroll()) return 0;
        break;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // Full-row select and sub-item images stay whatever a caller sets.
        const WPARAM mask = wParam ? wParam : ~WPARAM{0};
        return Default(message, wParam, static_cast<LPARAM>(static_cast<WPARAM>(lParam) | (mask & kKeptExStyle)));
    }
    default: break;
    }
    return Default(message, wParam, lParam);
}

// Only the handle is dropped: a destroyed list takes its child box along, and the destructor deals
// with the box before it calls Detach.
void ReportList::OnDetached() { edit_ = nullptr; }

} // namespace tw3::ui::win32
