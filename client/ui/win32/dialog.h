// A dialog template run by an object of ours: `this` goes in through CreateDialogParamW and lives
// in the dialog's user slot (DWLP_USER) from WM_INITDIALOG to WM_NCDESTROY. Modal dialogs run in
// our own loop rather than DialogBox's, so every queued message passes a pre-translate chain (the
// control under it, the dialog, the thread's modeless dialogs, then IsDialogMessage) before it is
// dispatched. Children attached with AttachItem get WM_DRAWITEM, WM_NOTIFY, WM_CTLCOLOR* and their
// WM_COMMAND reflected to them. F1 (WM_HELP) opens the help page unless a dialog answers it itself.
#pragma once

#include "client/ui/win32/window.h"

namespace tw3::ui::win32 {

// What RunModal returns when the dialog could not be created or refused to open.
inline constexpr INT_PTR kDialogRefused = -1;

class Dialog {
public:
    Dialog(UINT templateId, HWND parent) noexcept : templateId_(templateId), parent_(parent) {}
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    virtual ~Dialog();

    // Runs the dialog modally: the parent is disabled meanwhile. The result is what End was given,
    // or kDialogRefused.
    INT_PTR RunModal(HINSTANCE instance = nullptr);
    // Creates the dialog modeless; its messages pass IsDialogMessage in any loop of ours.
    bool Create(HINSTANCE instance = nullptr);
    // Ends a modal dialog with `result`, or destroys a modeless one.
    void End(INT_PTR result) noexcept;

    HWND Handle() const noexcept { return window_; }
    HWND Item(int id) const noexcept { return GetDlgItem(window_, id); }
    bool IsModal() const noexcept { return modal_; }

    // The dialog of ours that `window` is, if any.
    static Dialog* FromHandle(HWND window) noexcept;

    // Whether `message` was taken by a modeless dialog of this thread (for loops that are not ours).
    static bool PreTranslateModeless(MSG& message);

protected:
    // Dialogs whose initialisation leaves them hidden (a skinned one) are shown the first time the
    // modal loop runs out of messages, after initialisation has painted nothing half-made.
    void SetShowWhenIdle(bool show) noexcept { showWhenIdle_ = show; }

    // From OnInitDialog: the dialog does not open (RunModal gives kDialogRefused, Create false).
    void Refuse() noexcept;

    // Subclasses the child `id` with `child` so that it receives its reflected messages.
    bool AttachItem(int id, Window& child) noexcept;

    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { End(IDOK); }
    virtual void OnCancel() { End(IDCANCEL); }
    virtual bool OnCommand(int /*id*/, int /*code*/, HWND /*control*/) { return false; }
    virtual void OnDestroy() {}
    // Before dispatch, for messages of this dialog and its children; true swallows the message.
    virtual bool PreTranslateMessage(MSG& message);

private:
    static INT_PTR CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM) noexcept;
    static INT_PTR ProcedureBody(HWND, UINT, WPARAM, LPARAM) noexcept;
    bool Reflect(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& answer);
    bool PreTranslateChain(MSG& message);
    void Register() noexcept;
    void Unregister() noexcept;

    UINT templateId_;
    HWND parent_;
    HWND window_ = nullptr;
    bool modal_ = false;
    bool ended_ = false;
    bool showWhenIdle_ = false;
    bool refused_ = false;
    INT_PTR result_ = 0;
    Dialog* nextModeless_ = nullptr;
};

} // namespace tw3::ui::win32
