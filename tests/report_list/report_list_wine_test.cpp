// The report list over a real list view under Wine: clicks on check boxes and cells, the edit box's
// keys through the dialog's pre-translate chain (Enter and Escape must not end the dialog), header
// clicks, and the colours custom draw paints.
#include "client/ui/report_list/win32/report_list.h"
#include "client/ui/win32/dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tw3::ui::win32 {
namespace {

// A dialog with the list that runs its steps one at a time: each step may post input, and the
// next step runs once that input has passed through the dialog's own loop.
class ListDialog final : public Dialog {
public:
    using Step = std::function<void(ListDialog&)>;
    // Each step runs once, in the order given. A step that posts input has to leave the checks on
    // it to a later step, because the input is still in the queue when the step returns.
    explicit ListDialog(std::vector<Step> steps) : Dialog(100, nullptr), steps_(std::move(steps)) {}

    ReportList list;
    std::vector<MSG> sent; // the list's private messages, as the dialog received them

    // Posted rather than sent, so the click comes out of the dialog's own loop as real input
    // would. The release is queued right behind the press, ready for a control that looks for it
    // while still handling the press. The point is in client coordinates of the window given,
    // which for a header click is the header and not the list.
    void PostClick(HWND window, POINT at) {
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    }
    // Posts the key-down alone, with an empty lParam. No key-up follows and the system's key state
    // stays as it was.
    void PostKey(HWND window, UINT key) { PostMessageW(window, WM_KEYDOWN, key, 0); }
    // LVM_GETSUBITEMRECT reads its arguments from the rectangle it fills: top carries the column
    // and left the part wanted. Both must be set before the call, which then overwrites them with
    // the cell's edges in the list's client coordinates.
    POINT CellCentre(int row, int column) {
        RECT r{};
        r.top = column;
        r.left = LVIR_LABEL;
        SendMessageW(list.Handle(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&r));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Finds the box by asking the control, so no state image size is assumed. It walks right from
    // the row's left edge at mid height, for at most 40 pixels, and returns the first point the
    // control calls a state icon. When none is found the test is marked failed, and a point near
    // the edge is returned so that the steps can still go on.
    POINT CheckBoxOf(int row) {
        RECT r{};
        r.left = LVIR_BOUNDS;
        SendMessageW(list.Handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
        for (int x = r.left; x < r.left + 40; ++x) {
            LVHITTESTINFO hit{};
            hit.pt = {x, (r.top + r.bottom) / 2};
            SendMessageW(list.Handle(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (hit.flags & LVHT_ONITEMSTATEICON) return hit.pt;
        }
        ADD_FAILURE() << "no check box in row " << row;
        return {r.left + 8, (r.top + r.bottom) / 2};
    }
    // Reads the text back from the control itself, so a check covers what is displayed and not
    // only what ReportList stores. The buffer holds 63 characters and the terminator; longer text
    // comes back cut.
    std::wstring ShownText(int row, int column) {
        wchar_t buffer[64] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 64;
        SendMessageW(list.Handle(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return buffer;
    }

protected:
    // Builds the same list for each test. If the control cannot be subclassed, the dialog ends
    // with IDABORT, which also fails the caller's check for IDYES.
    BOOL OnInitDialog() override {
        if (!list.Subclass(Item(1007))) {
            ADD_FAILURE() << "subclass";
            End(IDABORT);
            return TRUE;
        }
        list.InsertColumn(0, u"Name", ColumnAlign::kLeft, 120);
        list.InsertColumn(1, u"Value", ColumnAlign::kRight, 120);
        // Inserting at RowCount() appends, so rows 0, 1 and 2 hold b, c and a. The names are out
        // of order so that a sort visibly moves rows, and the tests rely on these positions.
        for (const char16_t* name : {u"b", u"c", u"a"}) list.InsertRow(list.RowCount(), name);
        // The check box test depends on this mode: checking row 2 there clears row 1.
        list.SetCheckMode(2);
        list.SetGridLines(true);
        list.SetEditable(true);
        SetTimer(Handle(), 1, 10000, nullptr); // a test that goes wrong ends rather than hangs
        // The first step is posted, not called, so it runs from the message loop after
        // initialisation has finished.
        PostMessageW(Handle(), WM_APP, 0, 0);
        return TRUE;
    }
    // Private messages are recorded first, as one range, so kCheckToggledMessage must stay the
    // lowest and kCellEditedMessage the highest of them. With two steps, WM_APP runs step 0 and
    // next_ becomes 1; WM_APP + 1 then posts WM_APP again, which runs step 1, makes next_ 2 and
    // ends the dialog.
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= kCheckToggledMessage && message <= kCellEditedMessage) {
            sent.push_back(MSG{nullptr, message, wParam, lParam, 0, {}});
            return TRUE;
        }
        if (message == WM_APP) {
            // next_ moves on before the step's body runs, so the timeout message below gives the
            // number of steps already started.
            if (next_ < steps_.size()) steps_[next_++](*this);
            if (next_ >= steps_.size()) {
                // The dialog ends straight after the last step, without another pass through the
                // queue, so the last step should only check and not post input.
                End(IDYES);
            } else {
                // Twice through the queue: the input a step posted is handled before the next step.
                PostMessageW(Handle(), WM_APP + 1, 0, 0);
            }
            return TRUE;
        }
        // The second pass lets follow-up messages through. If handling a click posts something
        // more, that lands behind WM_APP + 1 but ahead of the WM_APP posted here, so it is handled
        // before the next step.
        if (message == WM_APP + 1) {
            PostMessageW(Handle(), WM_APP, 0, 0);
            return TRUE;
        }
        if (message == WM_TIMER) {
            ADD_FAILURE() << "timed out at step " << next_;
            End(IDABORT);
            return TRUE;
        }
        return Dialog::HandleMessage(message, wParam, lParam);
    }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};

class ReportListWine : public ::testing::Test {
protected:
    // The list view class must be registered before a dialog containing one is created. Once for
    // the whole suite is enough.
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
    }
};

TEST_F(ReportListWine, StylesAreForcedOnTheSubclassedControl) {
    ListDialog dialog({[](ListDialog& d) {
        const LONG_PTR style = GetWindowLongPtrW(d.list.Handle(), GWL_STYLE);
        EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
        // The control's own label editing stays off; the edit test below works through
        // ReportList's edit box.
        EXPECT_FALSE(style & LVS_EDITLABELS);
        // Child and visible; the scroll bars are the control's to show as its rows need them.
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
        // A caller switching everything off keeps full-row select and sub-item images.
        SendMessageW(d.list.Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0);
        // The zero mask in the call above means that all extended styles are to be replaced, so
        // the request really is to clear everything. 0x22 is LVS_EX_FULLROWSELECT (0x20) together
        // with LVS_EX_SUBITEMIMAGES (0x02).
        const auto ex = SendMessageW(d.list.Handle(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
        EXPECT_EQ(ex & 0x22, 0x22);
        EXPECT_EQ(d.ShownText(2, 0), L"a");
    }});
    EXPECT_EQ(dialog.RunModal(), IDYES);
}

TEST_F(ReportListWine, ClickedBoxesCheckOneRowAtATime) {
    ListDialog dialog({
        [](ListDialog& d) { d.PostClick(d.list.Handle(), d.CheckBoxOf(1)); },
        [](ListDialog& d) {
            EXPECT_TRUE(d.list.IsChecked(1));
            d.PostClick(d.list.Handle(), d.CheckBoxOf(2));
        },
        [](ListDialog& d) {
            // The second click was on row 2 alone, so row 1 lost its check through the list's own
            // rule.
            EXPECT_FALSE(d.list.IsChecked(1));
            EXPECT_TRUE(d.list.IsChecked(2));
            // The control shows what the model holds.
            EXPECT_EQ(SendMessageW(d.list.Handle(), LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK),
                      INDEXTOSTATEIMAGEMASK(1));
            // State images count from 1: image 1 is the empty box and image 2 the checked one.
            EXPECT_EQ(SendMessageW(d.list.Handle(), LVM_GETITEMSTATE, 2, LVIS_STATEIMAGEMASK),
                      INDEXTOSTATEIMAGEMASK(2));
            // Two clicks give two messages, so the clearing of row 1 is not announced separately.
            // A failed ASSERT leaves only this lambda; the dialog still goes on to its end.
            ASSERT_EQ(d.sent.size(), 2u);
            EXPECT_EQ(d.sent[1].message, kCheckToggledMessage);
            EXPECT_EQ(d.sent[1].wParam, 2u);
            // A search from -1 starts at the first row. Clicking the box has also selected its
            // row.
            EXPECT_EQ(d.list.FindNext(-1, kSelected), 2);
        },
    });
    EXPECT_EQ(dialog.RunModal(), IDYES);
}

TEST_F(ReportListWine, EnterCommitsAndEscapeCancelsTheEditWithoutEndingTheDialog) {
    ListDialog dialog({
        [](ListDialog& d) { d.PostClick(d.list.Handle(), d.CellCentre(0, 1)); },
        [](ListDialog& d) {
            // The first click on a cell does not open the editor; a second click on the same cell
            // does.
            EXPECT_FALSE(d.list.Editing());
            d.PostClick(d.list.Handle(), d.CellCentre(0, 1));
        },
        [](ListDialog& d) {
            ASSERT_TRUE(d.list.Editing());
            ASSERT_TRUE(IsWindowVisible(d.list.EditBox()));
            EXPECT_EQ(GetFocus(), d.list.EditBox());
            SetWindowTextW(d.list.EditBox(), L"12");
            // Tab goes in ahead of Enter to show that it leaves no trace: the next step expects
            // the text to be exactly 12 and a single message to have been sent.
            d.PostKey(d.list.EditBox(), VK_TAB);
            d.PostKey(d.list.EditBox(), VK_RETURN);
        },
        [](ListDialog& d) {
            EXPECT_FALSE(d.list.Editing());
            EXPECT_FALSE(IsWindowVisible(d.list.EditBox()));
            EXPECT_EQ(d.ShownText(0, 1), L"12");
            ASSERT_EQ(d.sent.size(), 1u);
            EXPECT_EQ(d.sent[0].message, kCellEditedMessage);
            // This edit is opened by call instead of by clicks, on the cell that holds c.
            ASSERT_TRUE(d.list.BeginEdit(1, 0));
            SetWindowTextW(d.list.EditBox(), L"dropped");
            d.PostKey(d.list.EditBox(), VK_ESCAPE);
        },
        [](ListDialog& d) {
            EXPECT_FALSE(d.list.Editing());
            EXPECT_EQ(d.ShownText(1, 0), L"c");
            // The count is still 1 from the committed edit, so a cancelled edit sends nothing.
            EXPECT_EQ(d.sent.size(), 1u);
        },
    });
    // An Enter or Escape that reached the dialog manager would normally arrive as IDOK or
    // IDCANCEL. IDYES comes only from the step runner, so it proves that the steps ran to the end.
    EXPECT_EQ(dialog.RunModal(), IDYES);
}

TEST_F(ReportListWine, HeaderClickSortsAndCustomDrawPaintsTheCellColours) {
    ListDialog dialog({
        [](ListDialog& d) {
            // The header is a child window of the list with its own client area, so both the
            // item's rectangle and the click use its handle.
            const HWND header = reinterpret_cast<HWND>(SendMessageW(d.list.Handle(), LVM_GETHEADER, 0, 0));
            RECT r{};
            SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
            d.PostClick(header, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        },
        [](ListDialog& d) {
            // Sorting turns b, c, a into a, b, c; checking the first and last rows is enough to
            // see it.
            EXPECT_EQ(d.ShownText(0, 0), L"a");
            EXPECT_EQ(d.ShownText(2, 0), L"c");
            ASSERT_FALSE(d.sent.empty());
            EXPECT_EQ(d.sent.back().message, kSortedMessage);
            // A COLORREF keeps red in its low byte, so 0x0000FF is the RGB(255, 0, 0) read back
            // below. Row 1 is counted after the sort.
            d.list.SetBackColour(1, 1, 0x0000FF);
            // Paints whatever is pending now, so the next step reads finished pixels.
            UpdateWindow(d.list.Handle());
        },
        [](ListDialog& d) {
            RECT r{};
            r.top = 1;
            r.left = LVIR_BOUNDS;
            SendMessageW(d.list.Handle(), LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
            const HDC dc = GetDC(d.list.Handle());
            // Six pixels in from the left keeps clear of the cell's edge and its grid line, and
            // the column is right-aligned, so background is expected there.
            EXPECT_EQ(GetPixel(dc, r.left + 6, (r.top + r.bottom) / 2), RGB(255, 0, 0));
            // One row height further down is the same column in row 2, which must not have taken
            // the colour.
            EXPECT_NE(GetPixel(dc, r.left + 6, (r.top + r.bottom) / 2 + (r.bottom - r.top)), RGB(255, 0, 0));
            ReleaseDC(d.list.Handle(), dc);
        },
    });
    EXPECT_EQ(dialog.RunModal(), IDYES);
}

} // namespace
} // namespace tw3::ui::win32
