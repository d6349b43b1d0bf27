// One entry in the notification area. It sees the messages of the window that owns it through
// SubclassWnd hooks (on that window, and on its top-level parent when that is another window), so
// the owner needs no code for the callback message, the shell's restart or the click timer.
//
// Clicks: a double click sends the first command of the menu resource (the open command); a
// single click posts the click command once the double-click time has passed without a second;
// the right button shows the menu resource with the same number as the icon id, its first item
// the default (bold) one.
#pragma once

#include "client/ui/model/tray_clicks.h"
#include "client/ui/win32/layer_messages.h"
#include "client/ui/win32/subclass_wnd.h"
#include "client/ui/win32/winapi.h"

namespace tw3::ui::win32 {

class TrayIcon {
public:
    TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    virtual ~TrayIcon();

    // Adds the entry; false (nothing added) on a system older than version 4, for a window that
    // does not exist, or when the shell refuses it.
    bool Create(HWND owner, UINT callbackMessage, const wchar_t* tip, HICON icon, UINT id);
    // Removes the entry and the hooks.
    void Delete();
    // Shows the icon resource `resourceId` of the program, when the entry is shown.
    bool SetIcon(int resourceId);
    void SetClickCommand(int command) noexcept { clickCommand_ = command; }
    // Changes the tip, when the entry is shown (kept for a re-add either way).
    bool SetTip(const wchar_t* tip);

    bool Shown() const noexcept { return shown_; }
    HWND Owner() const noexcept { return data_.hWnd; }
    UINT Id() const noexcept { return data_.uID; }
    // The icon the entry shows now (for the owner's tests through the UI probe).
    HICON Icon() const noexcept { return data_.hIcon; }
    // The tip the entry shows now (or would show once added again).
    const wchar_t* Tip() const noexcept { return data_.szTip; }

    // The callback message's handler: true for every message of the entry's own id.
    virtual bool OnNotify(UINT id, UINT mouseMessage);

    // The timer it sets on its owner for a single click (layer_messages.h).
    static constexpr UINT_PTR kClickTimer = kTrayClickTimer;

protected:
    // Around the popup menu's own message loop: the owner may need to know that one runs.
    virtual void OnMenuLoop(bool /*entering*/) {}
    // The right-click menu, loaded from its resource, before it shows: the owner may add items.
    virtual void OnMenuBuilt(class BcMenu& /*menu*/) {}

private:
    class Hook final : public SubclassWnd {
    public:
        explicit Hook(TrayIcon& tray) : tray_(tray) {}
        LRESULT Pass(UINT message, WPARAM wParam, LPARAM lParam) { return Next(message, wParam, lParam); }

    private:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
        TrayIcon& tray_;
    };
    LRESULT OnHooked(Hook& hook, UINT message, WPARAM wParam, LPARAM lParam);
    void ReAdd();
    void ShowMenu();
    void OpenFirstCommand();
    void ArmClick();
    void OnClickTimer();

    NOTIFYICONDATAW data_{};
    bool shown_ = false;
    bool removed_ = false;
    Hook ownerHook_{*this}, parentHook_{*this};
    int clickCommand_ = 0;
    TrayClicks clicks_;
    UINT taskbarCreated_ = 0;
};

} // namespace tw3::ui::win32
