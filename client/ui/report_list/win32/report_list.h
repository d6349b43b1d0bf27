// The report list over a list-view control: the dialogs subclass their list view with it and then
// drive it through the model's operations (ReportListModel), never through list-view messages of
// their own, so the model stays the list's truth. The control's custom draw takes each cell's
// colours from the model; clicks, keys, scrolls and header clicks go through the model's events; the
// in-place edit box is a child of the list, so the dialog's pre-translate chain hands its keys here
// before IsDialogMessage could take Enter, Escape or Tab.
#pragma once

#include "client/ui/report_list/report_list_model.h"
#include "client/ui/win32/window.h"

namespace tw3::ui::win32 {

class ReportList final : private ReportListPort, public Window, public ReportListModel {
public:
    ReportList();
    ~ReportList() override;

    // Subclasses an existing list view (a dialog's control) and forces report view, child, visible,
    // both scroll bars, full-row select and sub-item images.
    bool Subclass(HWND list) noexcept;
    // Creates a list view as a child of `parent` and subclasses it.
    bool Create(HWND parent, const RECT& rect, int id) noexcept;

    // The small image list for cell images (the list takes no ownership of a shared one).
    void SetSmallImages(HIMAGELIST images) noexcept;
    // The display scale (percent) of the list's window: the model's column widths are the 100 %
    // ones, shown at this scale (columns already there are widened or narrowed at once).
    void SetScale(int percent) noexcept;
    // The edit box while one exists (for validateEdit's message boxes, tests).
    HWND EditBox() const noexcept { return edit_; }

    bool OnReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool PreTranslate(MSG& message) override;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDetached() override;

private:
    // The control's own notifications about changes we make are echoes, not the user's doing.
    class Writing;

    void ColumnInserted(int index, const ReportColumn& column) override;
    void ColumnDeleted(int index) override;
    void RowInserted(int row) override;
    void RowDeleted(int row) override;
    void CellChanged(int row, int column, const ReportCell& cell) override;
    void StateChanged(int row, unsigned state) override;
    void RedrawRows(int row) override;
    void RedrawSuspended(bool suspended) override;
    void GridLinesChanged(bool on) override;
    void CheckBoxesChanged(bool on) override;
    void OpenEditBox(int row, int column, ColumnAlign align, unsigned extraStyle, bool cellHasImage,
                     const std::u16string& text) override;
    std::u16string ReadEditBox() override;
    void HideEditBox() override;
    void Notify(unsigned message, std::intptr_t wParam, std::intptr_t lParam) override;

    void ForceStyles() noexcept;
    void PlaceEditBox(int row, int column, UINT flags);
    void SyncRow(int row);
    LRESULT OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CustomDraw(NMLVCUSTOMDRAW& draw) const;

    HWND edit_ = nullptr;
    ColumnAlign editAlign_ = ColumnAlign::kLeft;
    int writing_ = 0;
    int scale_ = 100;
    bool editHasImage_ = false;
};

} // namespace tw3::ui::win32
