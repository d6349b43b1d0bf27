// The macro editor, dialog 133: a skinned view over MacroEditorModel. User actions go to the
// model; after each, Sync shows what the model holds in the two lists and the buttons.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/macro_editor/macro_editor_model.h"
#include "client/ui/macro_editor/win32/ime_detach.h"
#include "client/ui/macro_editor/win32/recorder_hook.h"
#include "client/ui/report_list/win32/report_list.h"
#include "client/ui/win32/button_set.h"
#include "client/ui/win32/skin_button.h"
#include "client/ui/win32/skin_dialog.h"

namespace tw3::ui {

class MacroEditorDialog final : public win32::SkinDialog,
                                private MacroEditorView,
                                private MacroClock,
                                private PromptPort {
public:
    MacroEditorDialog(HWND parent, EditingProfile& profile, SettingsStore& settings, WindowPort& window);
    ~MacroEditorDialog() override;

    bool IsOpen() const noexcept { return model_.IsOpen(); }
    // The client shuts down: the editor ends as by Cancel.
    void Close();

private:
    // SkinDialog
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int code, HWND control) override;
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // MacroEditorView
    void CommitOpenEdits() override;
    void EditMacroName(int row) override { pendingNameEdit_ = row; }
    bool InstallRecorder() override;
    void RemoveRecorder() override { hook_.Remove(); }
    // MacroClock
    LocalTime Now() override;
    void SleepMs(uint32_t ms) override { Sleep(ms); }
    // PromptPort: owned by the editor, so the editor waits for the answer.
    void ShowMessage(std::u16string_view text) override;
    bool AskYesNo(std::u16string_view text) override;

    bool SetUpSkin();
    void SetUpLists();
    void Sync();
    void SyncMacros();
    void SyncSteps();
    void SyncButtons();
    void AddFullNote();
    void PostSync();
    void FollowSelection();
    void OpenDropDown(int row, int column);
    void CloseDropDown(bool commit);
    win32::SkinButton& AddButton(int id) { return buttons_.Add(Handle(), id); }
    bool LayOut();
    bool OnScaleChanged() override;
    void PlaceFullNote();

    // The lists' callbacks.
    bool ValidateEdit(bool macroList, int row, int column, const std::u16string& text);
    bool BeginStepEdit(int row, int column, unsigned& style);
    void AfterSort();

    MacroEditorModel model_;
    RecorderHook hook_;
    ImeDetach ime_; // while recording
    std::unique_ptr<win32::ReportList> macros_, steps_;
    win32::ButtonSet buttons_;
    win32::SkinButton* record_ = nullptr;
    win32::SkinButton* apply_ = nullptr;
    int programmatic_ = 0; // set while the editor itself changes rows or selection
    int listChange_ = 0;   // set by the lists while they change selection themselves

    // What the lists show, so that Sync writes only what changed.
    std::vector<std::u16string> macroTexts_;
    std::vector<StepRowText> stepTexts_;
    int shownMacro_ = -2, shownStep_ = -2;
    int pendingNameEdit_ = -1;
    bool syncPosted_ = false, selectionPosted_ = false;
    bool shownRecording_ = false;
    bool shownFull_ = false; // the record button says the step list is full

    // The drop-down editor of a key or action cell.
    HWND dropDown_ = nullptr;
    int dropRow_ = -1, dropColumn_ = -1;
    bool dropOpen_ = false;
};

} // namespace tw3::ui
