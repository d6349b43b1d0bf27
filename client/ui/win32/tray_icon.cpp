#include "client/ui/win32/tray_icon.h"

#include <cstddef>

#include "client/ui/win32/bc_menu.h"

namespace tw3::ui::win32 {
namespace {

// The record's size in its wide form without the fields newer shells added: every shell since
// version 5 takes it.
constexpr DWORD kNotifyDataSize = offsetof(NOTIFYICONDATAW, guidItem);
static_assert(sizeof(void*) != 4 || kNotifyDataSize == 936);

HINSTANCE Program() { return GetModuleHandleW(nullptr); }

bool ShellVersionAtLeast4() {
    // GetVersion's low byte is the major version; it is never below 4 on a system that runs us,
    // but a compatibility layer may say otherwise and then the shell has no notification area.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return LOBYTE(LOWORD(GetVersion())) >= 4;
#pragma GCC diagnostic pop
}

} // namespace

TrayIcon::TrayIcon() : taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {}

TrayIcon::~TrayIcon() { Delete(); }

bool TrayIcon::Create(HWND owner, UINT callbackMessage, const wchar_t* tip, HICON icon, UINT id) {
    if (!ShellVersionAtLeast4() || !owner || !IsWindow(owner)) return false;
    Delete();
    data_ = {};
    data_.cbSize = kNotifyDataSize;
    data_.hWnd = owner;
    data_.uID = id;
    data_.hIcon = icon;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = callbackMessage;
    lstrcpynW(data_.szTip, tip ? tip : L"", ARRAYSIZE(data_.szTip));
    ownerHook_.Install(owner);
    const HWND top = GetAncestor(owner, GA_ROOT);
    if (top && top != owner) parentHook_.Install(top);
    const bool shown = presence_.Want(GetTickCount64());
    ArmRetry();
    return shown;
}

bool TrayIcon::ShellCalls::Notify(TrayPresence::Call call) {
    // Every add and modify carries the whole record, so whichever reaches the shell leaves the
    // entry as it should look now.
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    const DWORD message = call == TrayPresence::Call::Add      ? NIM_ADD
                          : call == TrayPresence::Call::Modify ? NIM_MODIFY
                                                               : NIM_DELETE;
    return Shell_NotifyIconW(message, &data_) != FALSE;
}

void TrayIcon::ArmRetry() {
    if (!data_.hWnd) return;
    if (presence_.Retrying()) SetTimer(data_.hWnd, kRetryTimer, TrayPresence::kRetryMs, nullptr);
    else KillTimer(data_.hWnd, kRetryTimer);
}

void TrayIcon::Delete() {
    if (data_.hWnd) {
        KillTimer(data_.hWnd, kClickTimer);
        KillTimer(data_.hWnd, kRetryTimer);
    }
    clicks_.DoubleClick();
    presence_.Remove();
    ownerHook_.Install(nullptr);
    parentHook_.Install(nullptr);
}

bool TrayIcon::SetIcon(int resourceId) {
    // Shared icons belong to the system's cache: nothing to free when the next one comes.
    data_.hIcon =
        static_cast<HICON>(LoadImageW(Program(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    const bool done = presence_.Update(GetTickCount64());
    ArmRetry();
    return done;
}

bool TrayIcon::SetTip(const wchar_t* tip) {
    lstrcpynW(data_.szTip, tip ? tip : L"", ARRAYSIZE(data_.szTip));
    const bool done = presence_.Update(GetTickCount64());
    ArmRetry();
    return done;
}

void TrayIcon::ReAdd() {
    presence_.ShellRestarted(GetTickCount64());
    ArmRetry();
}

LRESULT TrayIcon::Hook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return tray_.OnHooked(*this, message, wParam, lParam);
}

LRESULT TrayIcon::OnHooked(Hook& hook, UINT message, WPARAM wParam, LPARAM lParam) {
    const MSG* current = SubclassWnd::CurrentMessage();
    const HWND window = current ? current->hwnd : hook.Hooked();
    if (message == WM_TIMER && wParam == kClickTimer && window == data_.hWnd) {
        OnClickTimer();
        return 0; // our own timer: nobody down the chain knows it
    }
    if (message == WM_TIMER && wParam == kRetryTimer && window == data_.hWnd) {
        presence_.Tick(GetTickCount64());
        ArmRetry();
        return 0;
    }
    if (message == data_.uCallbackMessage && window == data_.hWnd) {
        OnNotify(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    } else if (taskbarCreated_ && message == taskbarCreated_) {
        ReAdd();
    }
    return hook.Pass(message, wParam, lParam);
}

bool TrayIcon::OnNotify(UINT id, UINT mouse) {
    if (id != data_.uID) return false;
    switch (mouse) {
    case WM_RBUTTONUP: ShowMenu(); break;
    case WM_LBUTTONDBLCLK:
        clicks_.DoubleClick();
        KillTimer(data_.hWnd, kClickTimer);
        OpenFirstCommand();
        break;
    case WM_LBUTTONDOWN:
        if (clickCommand_ != 0) {
            clicks_.Down(GetTickCount64(), GetDoubleClickTime());
            ArmClick();
        }
        break;
    default: break;
    }
    return true;
}

void TrayIcon::ArmClick() {
    const UINT wait = clicks_.Remaining(GetTickCount64());
    SetTimer(data_.hWnd, kClickTimer, wait == 0 ? USER_TIMER_MINIMUM : wait, nullptr);
}

void TrayIcon::OnClickTimer() {
    KillTimer(data_.hWnd, kClickTimer);
    if (clicks_.Fire(GetTickCount64())) {
        if (clickCommand_ != 0)
            PostMessageW(data_.hWnd, WM_COMMAND, MAKEWPARAM(clickCommand_, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(data_.hWnd, clickCommand_)));
    } else if (clicks_.Pending()) {
        ArmClick(); // the timer came a tick early
    }
}

void TrayIcon::OpenFirstCommand() {
    const HMENU resource = LoadMenuW(Program(), MAKEINTRESOURCEW(data_.uID));
    if (!resource) return;
    const UINT command = GetMenuItemID(GetSubMenu(resource, 0), 0);
    DestroyMenu(resource);
    if (command == static_cast<UINT>(-1)) return;
    SetForegroundWindow(data_.hWnd);
    SendMessageW(data_.hWnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void TrayIcon::ShowMenu() {
    const HMENU resource = LoadMenuW(Program(), MAKEINTRESOURCEW(data_.uID));
    if (!resource) return;
    BcMenu menu;
    menu.CopyFrom(GetSubMenu(resource, 0));
    DestroyMenu(resource);
    menu.SetDefaultPosition(0);
    OnMenuBuilt(menu);
    POINT at{};
    GetCursorPos(&at);
    OnMenuLoop(true);
    // Track brings the owner to the foreground first and posts it a WM_NULL after, so that the
    // menu closes when the user clicks elsewhere.
    menu.Track(data_.hWnd, at, TPM_LEFTBUTTON);
    OnMenuLoop(false);
}

} // namespace tw3::ui::win32
