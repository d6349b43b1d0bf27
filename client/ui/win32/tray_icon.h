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
#include "client/ui/model/tray_presence.h"
#include "client/ui/win32/subclass_wnd.h"
#include "client/ui/win32/winapi.h"

namespace tw3::ui::win32 {

class TrayIcon {
public:
    TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    virtual ~TrayIcon();

    // Wants the entry from now on; false on a system older than version 4 or for a window that
    // does not exist. While the shell refuses it (as at logon, before Explorer is ready) the add
    // is tried again; the result says whether it is shown now.
    bool Create(HWND owner, UINT callbackMessage, const wchar_t* tip, HICON icon, UINT id);
    // Removes the entry (whatever the shell last answered) and the hooks.
    void Delete();
    // Shows the icon resource `resourceId` of the program (kept for a later add when not shown).
    bool SetIcon(int resourceId);
    void SetClickCommand(int command) noexcept { clickCommand_ = command; }
    // Changes the tip (kept for a later add when not shown).
    bool SetTip(const wchar_t* tip);

    bool Shown() const noexcept { return presence_.Shown(); }
    HWND Owner() const noexcept { return data_.hWnd; }
    UINT Id() const noexcept { return data_.uID; }
    // The icon the entry shows now (for the owner's tests through the UI probe).
    HICON Icon() const noexcept { return data_.hIcon; }
    // The tip the entry shows now (or would show once added again).
    const wchar_t* Tip() const noexcept { return data_.szTip; }

    // The callback message's handler: true for every message of the entry's own id.
    virtual bool OnNotify(UINT id, UINT mouseMessage);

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
    class ShellCalls final : public TrayPresence::Shell {
    public:
        explicit ShellCalls(NOTIFYICONDATAW& data) : data_(data) {}
        bool Notify(TrayPresence::Call call) override;

    private:
        NOTIFYICONDATAW& data_;
    };
    void ReAdd();
    void ArmRetry();
    void ShowMenu();
    void OpenFirstCommand();
    void ArmClick();
    void OnClickTimer();

    NOTIFYICONDATAW data_{};
    ShellCalls shell_{data_};
    TrayPresence presence_{shell_};
    Hook ownerHook_{*this}, parentHook_{*this};
    int clickCommand_ = 0;
    TrayClicks clicks_;
    UINT taskbarCreated_ = 0;
    static constexpr UINT_PTR kClickTimer = 0x7231;
    static constexpr UINT_PTR kRetryTimer = 0x7233;
};

} // namespace tw3::ui::win32
