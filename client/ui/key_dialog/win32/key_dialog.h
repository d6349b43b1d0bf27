// The key assignment dialog (dialog 132, skinned from Key.ini) as the main window holds it for the
// whole run: a thin view of KeyAssignmentModel. Its window is made anew at each opening; its four
// state sheets are decoded the first time it opens and kept.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "client/ui/key_dialog/key_assignment_model.h"
#include "client/ui/win32/prompts.h"
#include "client/ui/win32/sheet_set.h"
#include "client/ui/win32/skin_button.h"
#include "client/ui/win32/skin_dialog.h"
#include "client/ui/win32/state_sheet.h"

namespace tw3::ui {

class KeyAssignmentDialog {
public:
    KeyAssignmentDialog(EditingProfile& profile, SettingsStore& settings, WindowPort& window);
    KeyAssignmentDialog(const KeyAssignmentDialog&) = delete;
    KeyAssignmentDialog& operator=(const KeyAssignmentDialog&) = delete;
    ~KeyAssignmentDialog();

    // The main-window button the dialog edits for, and its pictures while edited and after.
    struct KeyButton {
        win32::SkinButton* button = nullptr;
        win32::SheetLooks editing{}, usual{};
    };

    // Runs the dialog modally over `parent` for button `control`, editing binding `index`, and
    // returns once it is closed. Does nothing while it is open already.
    void Run(HWND parent, int control, int index, const KeyButton& button);

    // Safe from any thread.
    bool IsOpen() const noexcept { return model_.IsOpen(); }
    bool IsEditingMacroKey() const noexcept { return model_.IsEditingMacroKey(); }

    // The client's shutdown: the dialog closes as with Cancel, and so does any box it shows.
    void CloseForShutdown() noexcept;

private:
    class DialogWindow;
    class ButtonLook;
    friend class DialogWindow;

    // Message boxes over the dialog, so that closing them re-enables the dialog and not the main window.
    win32::BoxPrompts prompts_;
    std::unique_ptr<ButtonLook> buttonLook_;
    KeyAssignmentModel model_;
    win32::SheetSet<4> sheets_;
    DialogWindow* window_ = nullptr; // while it runs
};

} // namespace tw3::ui
