#include "client/ui/win32/dialog.h"

#include "client/ui/win32/help.h"

#include "client/ui/win32/bc_menu.h"
#include "common/win32/callback_fault.h"

namespace tw3::ui::win32 {
namespace {

// The modeless dialogs of this thread, linked through the dialogs themselves.
thread_local Dialog* tModeless = nullptr;

// The WM_CTLCOLOR* messages are numbered consecutively, 0x0132 to 0x0138, so the range test also
// takes in edit, list box, button, dialog and scroll bar.
bool IsReflected(UINT message) {
    return message == WM_DRAWITEM || message == WM_NOTIFY || message == WM_COMMAND ||
           (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

// A WM_COMMAND from a menu or accelerator has a zero lParam, so the result is null for it.
HWND ControlOf(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DRAWITEM: return reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
    case WM_NOTIFY: return reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
    case WM_COMMAND: return reinterpret_cast<HWND>(lParam);
    default: return reinterpret_cast<HWND>(lParam); // WM_CTLCOLOR*: the control
    }
    (void)wParam;
}

} // namespace

// The slot is cleared before DestroyWindow so that the messages of destruction find no object and
// make no virtual call into one already partly destroyed. OnDestroy therefore does not run on this
// path, and Unregister has to be called here because Procedure's WM_NCDESTROY branch is not
// reached.
Dialog::~Dialog() {
    if (window_) {
        Unregister();
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        DestroyWindow(window_);
    }
}

Dialog* Dialog::FromHandle(HWND window) noexcept {
    // Another dialog's user slot may hold anything, so the slot is read as a Dialog only once the
    // dialog procedure proves to be ours. It can still be null, before WM_INITDIALOG for example.
    if (!window || GetWindowLongPtrW(window, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&Procedure)) return nullptr;
    return reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
}

bool Dialog::AttachItem(int id, Window& child) noexcept { return child.Attach(Item(id)); }

INT_PTR Dialog::RunModal(HINSTANCE instance) {
    if (window_) return kDialogRefused;
    modal_ = true;
    ended_ = refused_ = false;
    // This stays the answer when the loop ends without End: on WM_QUIT, a GetMessageW error, or a
    // window destroyed from elsewhere.
    result_ = kDialogRefused;
    const HWND created =
        CreateDialogParamW(instance ? instance : GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent_,
                           Procedure, reinterpret_cast<LPARAM>(this));
    if (!created) return kDialogRefused;
    // A parent that was already disabled, by an outer modal dialog perhaps, must stay so
    // afterwards; only the call that disabled it enables it again.
    const bool parentWasEnabled = parent_ && IsWindowEnabled(parent_);
    if (parentWasEnabled) EnableWindow(parent_, FALSE);
    bool showPending = showWhenIdle_ && !refused_;
    MSG msg;
    while (!ended_) {
        if (showPending && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            ShowWindow(window_, SW_SHOWNORMAL);
            UpdateWindow(window_);
            showPending = false;
            continue;
        }
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) { // WM_QUIT: end the dialog and leave the quit for the loop outside
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!PreTranslateChain(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The parent is enabled before activation is handed back, since a disabled window is no fit
    // target for it.
    if (parentWasEnabled) EnableWindow(parent_, TRUE);
    if (window_) {
        // Hand the activation back before the dialog goes, or the parent drops behind other programs.
        if (parent_ && GetActiveWindow() == window_) SetActiveWindow(parent_);
        DestroyWindow(window_);
    }
    modal_ = false;
    return refused_ ? kDialogRefused : result_;
}

bool Dialog::Create(HINSTANCE instance) {
    if (window_) return false;
    modal_ = false;
    const HWND created =
        CreateDialogParamW(instance ? instance : GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent_,
                           Procedure, reinterpret_cast<LPARAM>(this));
    if (!created) return false;
    if (refused_) {
        DestroyWindow(created);
        return false;
    }
    if (showWhenIdle_) ShowWindow(created, SW_SHOWNORMAL);
    return true;
}

void Dialog::End(INT_PTR result) noexcept {
    if (!window_) return;
    result_ = result;
    // A modal dialog is only marked here and RunModal destroys the window once the current handler
    // has returned. A modeless one is gone, with window_ null, when End returns.
    if (modal_) {
        ended_ = true;
        PostMessageW(window_, WM_NULL, 0, 0); // wake the loop if it is waiting
    } else {
        DestroyWindow(window_);
    }
}

bool Dialog::PreTranslateMessage(MSG&) { return false; }

void Dialog::Refuse() noexcept {
    refused_ = true;
    End(kDialogRefused);
}

bool Dialog::PreTranslateChain(MSG& message) {
    // The control under the message and its parents up to the dialog, innermost first.
    for (HWND w = message.hwnd; w && w != window_; w = GetParent(w)) {
        if (Window* control = Window::FromHandle(w); control && control->PreTranslate(message)) return true;
        // GetParent of a popup gives its owner, so going on would offer the message to windows
        // outside this one. The popup itself has had its turn by now.
        if (GetWindowLongPtrW(w, GWL_STYLE) & WS_POPUP) break;
    }
    if (window_ && (message.hwnd == window_ || IsChild(window_, message.hwnd)) && PreTranslateMessage(message))
        return true;
    if (PreTranslateModeless(message)) return true;
    return window_ && IsDialogMessageW(window_, &message);
}

bool Dialog::PreTranslateModeless(MSG& message) {
    for (Dialog* d = tModeless; d; d = d->nextModeless_) {
        if (!d->window_ || (message.hwnd != d->window_ && !IsChild(d->window_, message.hwnd))) continue;
        for (HWND w = message.hwnd; w && w != d->window_; w = GetParent(w))
            if (Window* control = Window::FromHandle(w); control && control->PreTranslate(message)) return true;
        if (d->PreTranslateMessage(message)) return true;
        // The first dialog that contains the window settles the matter. True means
        // IsDialogMessageW has already processed the message, so the caller must not translate or
        // dispatch it again.
        return IsDialogMessageW(d->window_, &message);
    }
    return false;
}

void Dialog::Register() noexcept {
    nextModeless_ = tModeless;
    tModeless = this;
}

void Dialog::Unregister() noexcept {
    // Walking the links rather than the dialogs lets the head and a middle entry be removed the
    // same way. A dialog that is not listed, such as a modal one, changes nothing.
    for (Dialog** link = &tModeless; *link; link = &(*link)->nextModeless_) {
        if (*link == this) {
            *link = nextModeless_;
            break;
        }
    }
    nextModeless_ = nullptr;
}

bool Dialog::Reflect(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& answer) {
    // For a menu item hwndItem holds a menu handle, not a window, so this case must be taken
    // before ControlOf.
    if (message == WM_DRAWITEM && reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->CtlType == ODT_MENU) {
        answer = BcMenu::OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return answer != 0;
    }
    Window* control = Window::FromHandle(ControlOf(message, wParam, lParam));
    LRESULT result = 0;
    if (!control || !control->OnReflected(message, wParam, lParam, result)) return false;
    if (message == WM_NOTIFY) {
        // A dialog procedure's return value only says that WM_NOTIFY was handled; the control's
        // real result travels in DWLP_MSGRESULT.
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
        answer = TRUE;
    } else if (message == WM_DRAWITEM || message == WM_COMMAND) {
        answer = TRUE;
    } else {
        answer = static_cast<INT_PTR>(result); // a brush for WM_CTLCOLOR*
    }
    return true;
}

INT_PTR Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR answer = 0;
    // A control that takes its message ends the matter here: OnCommand, OnOK and OnCancel do not
    // see that WM_COMMAND.
    if (IsReflected(message) && Reflect(message, wParam, lParam, answer)) return answer;
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog();
    case WM_MEASUREITEM:
        if (reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlType == ODT_MENU)
            return BcMenu::OnMeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), window_);
        return FALSE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (OnCommand(id, code, reinterpret_cast<HWND>(lParam))) return TRUE;
        // IsDialogMessageW turns Enter and Esc into these ids with code 0, which is BN_CLICKED, so
        // the keys can arrive here as clicks do.
        if (id == IDOK && code == BN_CLICKED) return OnOK(), TRUE;
        if (id == IDCANCEL && code == BN_CLICKED) return OnCancel(), TRUE;
        return FALSE;
    }
    case WM_CLOSE: return OnCancel(), TRUE;
    case WM_HELP: return ShowHelp(window_), TRUE;
    case WM_DESTROY: return OnDestroy(), FALSE;
    default: return FALSE;
    }
}

// A fault that nothing inside handles ends the process through its last-chance handler, even where
// the system would swallow it at the end of a kernel callback.
INT_PTR CALLBACK Dialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return tw3::win32::AtCallbackEdge([&] { return ProcedureBody(window, message, wParam, lParam); });
}

INT_PTR Dialog::ProcedureBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window_ = window;
        if (!self->modal_) self->Register();
    } else {
        self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    if (!self) return FALSE;
    INT_PTR answer = FALSE;
    try {
        answer = self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // An exception may not unwind through Windows: a dialog that fails to start is refused.
        if (message == WM_INITDIALOG) {
            self->refused_ = true;
            self->End(kDialogRefused);
        }
        answer = FALSE;
    }
    if (message == WM_NCDESTROY) {
        self->Unregister();
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->window_ = nullptr;
        self->ended_ = true;
    }
    return answer;
}

} // namespace tw3::ui::win32
