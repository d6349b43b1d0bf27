#include "client/ui/macro_editor/win32/macro_editor_dialog.h"

#include "client/ui/model/display_scale.h"

#include <uxtheme.h>

#include <cstdio>
#include <utility>

#include "client/ui/macro_editor/win32/macro_editor_messages.h"
#include "client/ui/model/window_texts.h"
#include "client/ui/win32/help.h"
#include "client/ui/win32/prompts.h"
#include "client/ui/win32/sheet_set.h"
#include "common/utf16.h"
#include "keycodes/key_tables.h"

namespace tw3::ui {
namespace {

using win32::SkinButton;

enum : int {
    kMacroList = 1016,
    kAdd = 1017,
    kDeleteMacro = 1018,
    kStepList = 1019,
    kRecord = 1020,
    kDeleteStep = 1021,
    kClear = 1022,
    kTop = 1023,
    kUp = 1024,
    kDown = 1025,
    kBottom = 1026,
    kRecordDelay = 1027,
    kApply = 1015,
    kDropDown = 1100,
    kFullNote = 1101,
};

constexpr wchar_t kSection[] = L"BUTTONINFO";
const wchar_t* const kEditorTitle = AsWide(text::kEditorTitle);
const wchar_t* const kRecordText = AsWide(text::kRecord);
const wchar_t* const kStopText = AsWide(text::kStopRecording);
// Recording goes on over a full step list, so that the keys typed still go to the recorder; the
// button says that they are no longer kept.
const wchar_t* const kStopFullText = AsWide(text::kStopRecordingFull);
constexpr COLORREF kCheckText = RGB(228, 228, 228);
// Shown above the step list while a recording goes on over a full list: the skin's record button
// carries its caption in its pictures, so the note says what the button cannot.
const wchar_t* const kFullNoteText = AsWide(text::kStepListFull);
constexpr COLORREF kFullNoteColour = RGB(255, 176, 64);
constexpr int kDelayColumn = 0, kKeyColumn = 1, kActionColumn = 2;
// An impossible cell text: the next Sync rewrites the cell whatever the model holds.
constexpr char16_t kStale[] = u"\x01";

// The editor's state sheets: decoded when the editor first opens, kept for the rest of the run.
win32::SheetSet<5>& Sheets() {
    static win32::SheetSet<5> sheets;
    return sheets;
}

win32::SheetLooks LooksOf(int n, int h, int p, int d, int m) {
    const auto at = [](int i) { return static_cast<size_t>(i); };
    return Sheets().Looks(at(n), at(h), at(p), at(d), at(m));
}
const win32::SheetLooks& ButtonLooks() {
    static const win32::SheetLooks looks = LooksOf(0, 1, 2, 3, 0);
    return looks;
}
const win32::SheetLooks& RecordLooks() {
    static const win32::SheetLooks looks = LooksOf(0, 1, 2, 3, 4);
    return looks;
}
const win32::SheetLooks& RecordingLooks() {
    static const win32::SheetLooks looks = LooksOf(4, 4, 4, 3, 4);
    return looks;
}

} // namespace

MacroEditorDialog::MacroEditorDialog(HWND parent, EditingProfile& profile, SettingsStore& settings, WindowPort& window)
    : SkinDialog(133, parent, win32::ProgramFile(L"Skins\\Macro.ini").value_or(L""), win32::MissingSkin::Refuse),
      model_({profile, settings, window, *this, *this, *this}) {}

MacroEditorDialog::~MacroEditorDialog() { hook_.Remove(); }

void MacroEditorDialog::Close() {
    if (Handle()) OnCancel();
}

LocalTime MacroEditorDialog::Now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void MacroEditorDialog::ShowMessage(std::u16string_view text) { win32::ShowBox(Handle(), text, win32::kMessageStyle); }

bool MacroEditorDialog::AskYesNo(std::u16string_view text) {
    return win32::ShowBox(Handle(), text, win32::kQuestionStyle) == IDYES;
}

namespace {
// The buttons drawn with the usual pictures, in the order SetUpSkin adds them; Apply and Record follow.
constexpr struct {
    int id;
    const wchar_t* key;
} kPlainButtons[] = {{IDOK, L"CONTROL_OK"},  {IDCANCEL, L"CONTROL_CANCEL"},  {kDeleteMacro, L"FUNC_DELETE"},
                     {kAdd, L"FUNC_ADD"},    {kTop, L"FUNC_UP_TOP"},         {kUp, L"FUNC_UP"},
                     {kDown, L"FUNC_DOWN"},  {kBottom, L"FUNC_DOWN_BOTTOM"}, {kDeleteStep, L"FUNC_DELETE2"},
                     {kClear, L"FUNC_CLEAR"}};
} // namespace

bool MacroEditorDialog::SetUpSkin() {
    for (const auto& b : kPlainButtons) AddButton(b.id);
    apply_ = &AddButton(kApply);
    record_ = &AddButton(kRecord);
    // A themed check box ignores the text colour its parent gives it: its label would stay dark
    // on the dark skin.
    SetWindowTheme(Item(kRecordDelay), L"", L"");
    return LayOut();
}

// The sheets and every control's place at the dialog's scale.
bool MacroEditorDialog::LayOut() {
    if (!Sheets().Draw(*this, {L"Skins\\Macro_Status1.jpg", L"Skins\\Macro_Status2.jpg", L"Skins\\Macro_Status3.jpg",
                               L"Skins\\Macro_Status4.jpg", L"Skins\\Macro_Status5.jpg"}))
        return false;
    const win32::SkinIni& ini = Ini();
    for (const auto& b : kPlainButtons)
        if (win32::SkinButton* button = buttons_.Find(b.id))
            win32::ReadButtonRect(*button, ini, kSection, b.key, ButtonLooks());
    win32::ReadButtonRect(*apply_, ini, kSection, L"CONTROL2_APPLY", RecordLooks());
    win32::ReadButtonRect(*record_, ini, kSection, L"FUNC_RECORD", RecordLooks());
    win32::PlaceControl(Item(kRecordDelay), ini, kSection, L"FUNC_RECORD_DELAY");
    win32::PlaceControl(Item(kMacroList), ini, kSection, L"PROGRAM_LIST");
    win32::PlaceControl(Item(kStepList), ini, kSection, L"PROGRAM_LIST2");
    PlaceFullNote();
    return true;
}

bool MacroEditorDialog::OnScaleChanged() {
    if (!LayOut()) return false;
    for (win32::ReportList* list : {macros_.get(), steps_.get()})
        if (list) list->SetScale(Scale());
    return true;
}

void MacroEditorDialog::SetUpLists() {
    macros_ = std::make_unique<win32::ReportList>();
    steps_ = std::make_unique<win32::ReportList>();
    macros_->Subclass(Item(kMacroList));
    steps_->Subclass(Item(kStepList));
    for (win32::ReportList* list : {macros_.get(), steps_.get()}) {
        const bool macroList = list == macros_.get();
        list->SetScale(Scale());
        list->SetOwner(this);
        list->SetChangeFlag(&listChange_);
        list->SetGridLines(true);
        list->SetCheckMode(0);
        list->SetEditable(true);
        list->SetValidateEdit([this, macroList](int row, int column, const std::u16string& text) {
            return ValidateEdit(macroList, row, column, text);
        });
    }
    macros_->InsertColumn(0, text::kMacroNameColumn, ColumnAlign::kLeft, 300);
    macros_->SetBeforeSort([this] { ++programmatic_; });
    macros_->SetAfterSort([this] {
        AfterSort();
        return std::intptr_t{0};
    });
    steps_->InsertColumn(kDelayColumn, text::kDelayColumn, ColumnAlign::kLeft, 80);
    steps_->InsertColumn(kKeyColumn, text::kKeyColumn, ColumnAlign::kLeft, 200);
    steps_->InsertColumn(kActionColumn, text::kActionColumn, ColumnAlign::kLeft, 80);
    steps_->SetSortable(false);
    steps_->SetBeginEdit([this](int row, int column, unsigned& style) { return BeginStepEdit(row, column, style); });
}

BOOL MacroEditorDialog::OnInitDialog() {
    if (!SkinDialog::OnInitDialog()) return FALSE;
    SetWindowTextW(Handle(), kEditorTitle);
    buttons_.Clear();
    macroTexts_.clear();
    stepTexts_.clear();
    shownMacro_ = shownStep_ = -2;
    shownRecording_ = shownFull_ = false;
    pendingNameEdit_ = -1;
    syncPosted_ = selectionPosted_ = false;
    SetUpLists();
    if (!SetUpSkin()) {
        Refuse();
        return FALSE;
    }
    AddFullNote();
    model_.Open();
    CheckDlgButton(Handle(), kRecordDelay, model_.RecordDelay() ? BST_CHECKED : BST_UNCHECKED);
    Sync();
    SetShowWhenIdle(true);
    return TRUE;
}

void MacroEditorDialog::AddFullNote() {
    const HWND note = CreateWindowExW(0, L"STATIC", kFullNoteText, WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                      Handle(), reinterpret_cast<HMENU>(kFullNote), GetModuleHandleW(nullptr), nullptr);
    if (!note) return;
    SendMessageW(note, WM_SETFONT, SendMessageW(Item(kStepList), WM_GETFONT, 0, 0), FALSE);
    PlaceFullNote();
}

// Right of the step list's legend, in the band above the list.
void MacroEditorDialog::PlaceFullNote() {
    const HWND note = Item(kFullNote);
    if (!note) return;
    RECT list{};
    GetWindowRect(Item(kStepList), &list);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&list), 2);
    const int left = list.left + ScaleLength(56, Scale()), height = ScaleLength(18, Scale());
    MoveWindow(note, left, list.top - height - 1, list.right - left, height, FALSE);
}

void MacroEditorDialog::OnOK() {
    if (!model_.Ok(GetTickCount())) return Sync();
    CloseDropDown(false);
    End(IDOK);
}

void MacroEditorDialog::OnCancel() {
    CloseDropDown(false);
    model_.Close(GetTickCount());
    End(IDCANCEL);
}

bool MacroEditorDialog::InstallRecorder() {
    return hook_.Install([this](uint32_t vk, uint32_t data, uint32_t tick) {
        const bool swallowed = model_.OnHookEvent(vk, data, tick);
        PostSync();
        return swallowed;
    });
}

void MacroEditorDialog::CommitOpenEdits() {
    CloseDropDown(true);
    if (macros_) macros_->EndEdit(true);
    if (steps_) steps_->EndEdit(true);
}

bool MacroEditorDialog::OnCommand(int id, int code, HWND) {
    if (id == kDropDown) {
        // Closed once the combo box has finished with the message that told us: a control
        // destroyed inside its own notification would run on freed state.
        if (code == CBN_SELENDOK || code == CBN_SELENDCANCEL || code == CBN_KILLFOCUS)
            PostMessageW(Handle(), kMsgCloseDropDown, code == CBN_SELENDOK, 0);
        return true;
    }
    if (code != BN_CLICKED) return false;
    const uint32_t now = GetTickCount();
    switch (id) {
    case IDOK: OnOK(); return true;
    case IDCANCEL: OnCancel(); return true;
    case kApply: model_.Apply(now); break;
    case kAdd: model_.AddMacro(); break;
    case kDeleteMacro: model_.DeleteMacro(); break;
    case kRecord: model_.ToggleRecording(now); break;
    case kDeleteStep: model_.DeleteStep(); break;
    case kClear: model_.ClearSteps(); break;
    case kTop: model_.MoveStep(StepMove::Top); break;
    case kUp: model_.MoveStep(StepMove::Up); break;
    case kDown: model_.MoveStep(StepMove::Down); break;
    case kBottom: model_.MoveStep(StepMove::Bottom); break;
    case kRecordDelay: model_.SetRecordDelay(IsDlgButtonChecked(Handle(), kRecordDelay) == BST_CHECKED); break;
    default: return false;
    }
    Sync();
    if (id >= kTop && id <= kBottom) SetFocus(steps_->Handle());
    return true;
}

void MacroEditorDialog::PostSync() {
    if (syncPosted_ || !Handle()) return;
    syncPosted_ = PostMessageW(Handle(), kMsgSync, 0, 0) != 0;
}

void MacroEditorDialog::Sync() {
    if (!Handle() || !macros_ || !steps_) return;
    ++programmatic_;
    SyncMacros();
    SyncSteps();
    --programmatic_;
    SyncButtons();
    if (pendingNameEdit_ >= 0) {
        const int row = std::exchange(pendingNameEdit_, -1);
        SetFocus(macros_->Handle());
        macros_->BeginEdit(row, 0);
    }
}

void MacroEditorDialog::SyncMacros() {
    win32::ReportList& list = *macros_;
    const int count = static_cast<int>(model_.MacroCount());
    while (list.RowCount() > count) list.DeleteRow(list.RowCount() - 1, false);
    macroTexts_.resize(static_cast<size_t>(count), kStale);
    for (int i = 0; i < count; ++i) {
        const std::u16string text = model_.MacroText(i);
        if (i >= list.RowCount()) list.InsertRow(i, text);
        else if (macroTexts_[static_cast<size_t>(i)] != text) list.SetCellText(i, 0, text);
        macroTexts_[static_cast<size_t>(i)] = text;
        list.SetRowValue(i, model_.MacroSerial(i));
    }
    const int selected = model_.SelectedMacro();
    if (selected != shownMacro_ || (selected >= 0 && !list.RowMatches(selected, kSelected))) {
        list.SetRowStates(kSelected, kNotSelected);
        if (selected >= 0) {
            list.SetRowState(selected, kSelected | kFocused);
            ListView_EnsureVisible(list.Handle(), selected, FALSE);
        }
        shownMacro_ = selected;
    }
}

void MacroEditorDialog::SyncSteps() {
    win32::ReportList& list = *steps_;
    const auto& steps = model_.Steps();
    const int count = static_cast<int>(steps.size());
    const bool grown = count > list.RowCount();
    SendMessageW(list.Handle(), WM_SETREDRAW, FALSE, 0);
    while (list.RowCount() > count) list.DeleteRow(list.RowCount() - 1, false);
    stepTexts_.resize(static_cast<size_t>(count), StepRowText{kStale, kStale, kStale});
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    for (int i = 0; i < count; ++i) {
        const StepRowText row = StepRow(steps[static_cast<size_t>(i)]);
        StepRowText& shown = stepTexts_[static_cast<size_t>(i)];
        if (i >= list.RowCount()) {
            list.InsertRow(i, row.delay);
            list.SetBackColour(i, kKeyColumn, grey, false);
            list.SetBackColour(i, kActionColumn, grey, false);
            shown = StepRowText{row.delay, kStale, kStale};
        }
        if (shown.delay != row.delay) list.SetCellText(i, kDelayColumn, row.delay);
        if (shown.key != row.key) list.SetCellText(i, kKeyColumn, row.key);
        if (shown.action != row.action) list.SetCellText(i, kActionColumn, row.action);
        shown = row;
    }
    SendMessageW(list.Handle(), WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list.Handle(), nullptr, FALSE);
    const int selected = model_.SelectedStep();
    if (selected != shownStep_ || grown || (selected >= 0 && !list.RowMatches(selected, kSelected))) {
        list.SetRowStates(kSelected, kNotSelected);
        if (selected >= 0) {
            list.SetRowState(selected, kSelected | kFocused);
            ListView_EnsureVisible(list.Handle(), selected, FALSE);
        }
        shownStep_ = selected;
    }
}

void MacroEditorDialog::SyncButtons() {
    const bool steps = model_.StepButtonsEnabled();
    for (int id = kRecord; id <= kBottom; ++id) EnableWindow(Item(id), steps);
    const bool macros = model_.MacroControlsEnabled();
    for (int id : {kAdd, kDeleteMacro, kMacroList}) EnableWindow(Item(id), macros);
    EnableWindow(Item(kApply), model_.Dirty());
    const bool recording = model_.Recording();
    const bool full = model_.StepListFull();
    if (recording != shownRecording_ || full != shownFull_) {
        SetWindowTextW(Item(kRecord), full ? kStopFullText : recording ? kStopText : kRecordText);
        if (recording != shownRecording_) {
            if (recording) ime_.Detach(Handle());
            else ime_.Restore();
            record_->SetPictures(recording ? RecordingLooks() : RecordLooks());
            // Apply shows its fifth picture while recording: a click on it ends the recording first.
            apply_->SetMarked(recording, true);
        }
        shownRecording_ = recording;
        shownFull_ = full;
        record_->Redraw();
        ShowWindow(Item(kFullNote), full ? SW_SHOWNA : SW_HIDE);
    }
}

void MacroEditorDialog::FollowSelection() {
    selectionPosted_ = false;
    if (!macros_ || !steps_) return;
    const int macro = macros_->FindNext(-1, kSelected);
    if (macro != model_.SelectedMacro()) {
        model_.SelectMacro(macro);
        shownMacro_ = model_.SelectedMacro();
    }
    const int step = steps_->FindNext(-1, kSelected);
    if (step != model_.SelectedStep()) {
        model_.SelectStep(step);
        shownStep_ = model_.SelectedStep();
    }
    Sync();
}

void MacroEditorDialog::OpenDropDown(int row, int column) {
    CloseDropDown(false);
    RECT cell{};
    ListView_GetSubItemRect(steps_->Handle(), row, column, LVIR_BOUNDS, &cell);
    MapWindowPoints(steps_->Handle(), Handle(), reinterpret_cast<POINT*>(&cell), 2);
    dropDown_ = CreateWindowExW(0, WC_COMBOBOXW, L"", WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, cell.left, cell.top,
                                cell.right - cell.left, ScaleLength(240, Scale()), Handle(),
                                reinterpret_cast<HMENU>(kDropDown), GetModuleHandleW(nullptr), nullptr);
    if (!dropDown_) return;
    SendMessageW(dropDown_, WM_SETFONT, SendMessageW(steps_->Handle(), WM_GETFONT, 0, 0), FALSE);
    int chosen = -1;
    if (column == kKeyColumn) {
        for (int i = 0; i < kRebindTargetCount; ++i)
            SendMessageW(dropDown_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWString(ListName(i)).c_str()));
        chosen = model_.KeyChoiceOf(row);
    } else {
        SendMessageW(dropDown_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AsWide(text::kStepDown)));
        SendMessageW(dropDown_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AsWide(text::kStepUp)));
        chosen = model_.Steps()[static_cast<size_t>(row)].action == 1 ? 1 : 0;
    }
    SendMessageW(dropDown_, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    dropRow_ = row;
    dropColumn_ = column;
    dropOpen_ = true;
    SetWindowPos(dropDown_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetFocus(dropDown_);
    SendMessageW(dropDown_, CB_SHOWDROPDOWN, TRUE, 0);
}

void MacroEditorDialog::CloseDropDown(bool commit) {
    if (!dropOpen_) return;
    dropOpen_ = false;
    const HWND box = std::exchange(dropDown_, nullptr);
    const int chosen = box ? static_cast<int>(SendMessageW(box, CB_GETCURSEL, 0, 0)) : -1;
    if (commit && chosen >= 0) {
        if (dropColumn_ == kKeyColumn) model_.ChooseKey(dropRow_, chosen);
        else model_.ChooseAction(dropRow_, static_cast<uint16_t>(chosen));
    }
    if (box) DestroyWindow(box);
    if (steps_) SetFocus(steps_->Handle());
    PostSync();
}

bool MacroEditorDialog::ValidateEdit(bool macroList, int row, int column, const std::u16string& text) {
    if (macroList) {
        const bool taken = model_.RenameMacro(row, text);
        // The cell shows the name as kept (trimmed), not as typed.
        if (taken && row >= 0 && static_cast<size_t>(row) < macroTexts_.size())
            macroTexts_[static_cast<size_t>(row)] = kStale;
        PostSync();
        return taken;
    }
    if (column != kDelayColumn) return false;
    const bool taken = model_.EditDelay(row, text);
    if (row >= 0 && static_cast<size_t>(row) < stepTexts_.size()) stepTexts_[static_cast<size_t>(row)].delay = kStale;
    PostSync();
    return taken;
}

bool MacroEditorDialog::BeginStepEdit(int row, int column, unsigned& style) {
    if (column == kDelayColumn) {
        style |= ES_NUMBER;
        return true;
    }
    // Key and action cells take a choice from a drop-down rather than typed text; it opens once
    // the list has finished with the click.
    PostMessageW(Handle(), kMsgDropDown, static_cast<WPARAM>(row), column);
    return false;
}

void MacroEditorDialog::AfterSort() {
    std::vector<uint32_t> order;
    for (int i = 0; i < macros_->RowCount(); ++i) order.push_back(static_cast<uint32_t>(macros_->RowValue(i)));
    model_.SortedMacros(order);
    // The rows moved with their texts: what is shown is the model's order now.
    macroTexts_.clear();
    for (int i = 0; i < static_cast<int>(model_.MacroCount()); ++i) macroTexts_.push_back(model_.MacroText(i));
    shownMacro_ = model_.SelectedMacro();
    --programmatic_;
    PostSync();
}

INT_PTR MacroEditorDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kMsgSync:
        syncPosted_ = false;
        Sync();
        return TRUE;
    case kMsgSelection: FollowSelection(); return TRUE;
    case kMsgCloseDropDown: CloseDropDown(wParam != 0); return TRUE;
    case kMsgDropDown:
        if (steps_ && static_cast<int>(wParam) >= 0 && static_cast<size_t>(wParam) < model_.Steps().size())
            OpenDropDown(static_cast<int>(wParam), static_cast<int>(lParam));
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == LVN_ITEMCHANGED && (header->idFrom == kMacroList || header->idFrom == kStepList)) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // Selections the editor makes itself are already the model's.
            if (programmatic_ == 0 && listChange_ == 0 && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) &&
                !selectionPosted_)
                selectionPosted_ = PostMessageW(Handle(), kMsgSelection, 0, 0) != 0;
        }
        break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        if (reinterpret_cast<HWND>(lParam) == Item(kRecordDelay))
            return reinterpret_cast<INT_PTR>(SeeThrough(Item(kRecordDelay), reinterpret_cast<HDC>(wParam), kCheckText));
        if (reinterpret_cast<HWND>(lParam) == Item(kFullNote))
            return reinterpret_cast<INT_PTR>(
                SeeThrough(Item(kFullNote), reinterpret_cast<HDC>(wParam), kFullNoteColour));
        break;
    case WM_HELP:
        if (model_.HelpAllowed()) win32::ShowHelp(Handle());
        return TRUE;
    default: break;
    }
    return SkinDialog::HandleMessage(message, wParam, lParam);
}

} // namespace tw3::ui
