// A list control as the report list sees it: it shows what it was told (rows of texts and states),
// holds an edit box the user can type into, records the messages sent to the parent, and clicks
// like the real control (a click selects and focuses the row only; a click on the box toggles it).
#pragma once

#include "client/ui/report_list/report_list_model.h"

#include <string>
#include <vector>

namespace tw3::ui::testing {

struct SentMessage {
    unsigned message;
    std::intptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const SentMessage&) const = default;
};

class FakeListPort : public ReportListPort {
public:
    struct ShownRow {
        std::vector<std::u16string> texts;
        unsigned state = 0;
    };

    std::vector<std::u16string> columns;
    std::vector<ShownRow> rows;
    bool checkBoxes = false;
    bool gridLines = false;
    bool boxVisible = false;
    bool boxEverOpened = false;
    int boxRow = -1, boxColumn = -1;
    unsigned boxStyle = 0;
    ColumnAlign boxAlign = ColumnAlign::kLeft;
    std::u16string boxText;
    int boxReads = 0;
    std::vector<SentMessage> sent;

    void ColumnInserted(int index, const ReportColumn& column) override {
        columns.insert(columns.begin() + index, column.title);
        for (ShownRow& row : rows) row.texts.insert(row.texts.begin() + index, u"");
    }
    void ColumnDeleted(int index) override {
        columns.erase(columns.begin() + index);
        for (ShownRow& row : rows) row.texts.erase(row.texts.begin() + index);
    }
    void RowInserted(int row) override {
        rows.insert(rows.begin() + row, ShownRow{std::vector<std::u16string>(columns.size()), 0});
    }
    void RowDeleted(int row) override { rows.erase(rows.begin() + row); }
    void CellChanged(int row, int column, const ReportCell& cell) override {
        rows.at(row).texts.at(column) = cell.text;
    }
    void StateChanged(int row, unsigned state) override { rows.at(row).state = state; }
    void RedrawRows(int) override {}
    void RedrawSuspended(bool) override {}
    void GridLinesChanged(bool on) override { gridLines = on; }
    void CheckBoxesChanged(bool on) override { checkBoxes = on; }
    void OpenEditBox(int row, int column, ColumnAlign align, unsigned style, bool,
                     const std::u16string& text) override {
        boxVisible = boxEverOpened = true;
        boxRow = row;
        boxColumn = column;
        boxAlign = align;
        boxStyle = style;
        boxText = text;
    }
    std::u16string ReadEditBox() override {
        ++boxReads;
        return boxText;
    }
    void HideEditBox() override { boxVisible = false; }
    void Notify(unsigned message, std::intptr_t wParam, std::intptr_t lParam) override {
        sent.push_back({message, wParam, lParam});
    }

    // A left click on a cell (onBox: on the row's check box), the control doing its own part.
    void Click(ReportListModel& list, int row, int column, bool onBox = false,
               MouseButton button = MouseButton::kLeft) {
        list.OnMouseButton(button, row, column, 0x0201, [&] {
            if (row < 0 || row >= list.RowCount()) return;
            if (onBox && checkBoxes) {
                list.OnPlatformState(row, list.RowState(row) ^ kChecked);
                return;
            }
            for (int r = 0; r < list.RowCount(); ++r)
                if (r != row) list.OnPlatformState(r, list.RowState(r) & ~(kSelected | kFocused));
            list.OnPlatformState(row, list.RowState(row) | kSelected | kFocused);
        });
    }

    std::vector<std::u16string> Column(int column) const {
        std::vector<std::u16string> texts;
        for (const ShownRow& row : rows) texts.push_back(row.texts.at(column));
        return texts;
    }
};

} // namespace tw3::ui::testing
