// The client's one top-level window: the skinned keyboard, its tray icon and menus. It is built by
// the composition root (client/app), which owns the profile, the settings, the program following
// and the engine and hands the window narrow interfaces to them. The engine's calls from other
// threads are posted to the window's thread and never wait for it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "client/engine/engine_ports.h"
#include "client/profiles/profile_list.h"
#include "client/profiles/profile_store.h"
#include "client/ui/key_dialog/win32/key_dialog.h"
#include "client/ui/macro_editor/win32/macro_editor_dialog.h"
#include "client/ui/main_window/client_control.h"
#include "client/ui/main_window/tray_model.h"
#include "client/ui/main_window/win32/about_box.h"
#include "client/ui/main_window/win32/key_marks.h"
#include "client/ui/main_window/win32/lock_indicators.h"
#include "client/ui/main_window/win32/main_skin.h"
#include "client/ui/main_window/win32/main_tray_icon.h"
#include "client/ui/main_window/win32/main_window_messages.h"
#include "client/ui/main_window/win32/modal_tracker.h"
#include "client/ui/main_window/win32/no_driver_control.h"
#include "client/ui/main_window/win32/program_following.h"
#include "client/ui/main_window/win32/time_change.h"
#include "client/ui/win32/bc_menu.h"
#include "client/ui/win32/skin_dialog.h"
#include "client/ui/win32/tray_icon.h"

namespace tw3::ui {

class ProfileManagerDialog;

class MainWindow final : public win32::SkinDialog,
                         public engine::EngineUi,
                         public WindowPort,
                         public PromptPort,
                         public DialogsPort {
public:
    // What the window works on; all of it outlives the window.
    struct Parts {
        EditingProfile& editing;
        SettingsStore& settings; // the stored settings themselves
        ProgramFollowing& following;
        EnginePort& engine;
        ClientControl& client;
        NoDriverControl& noDriver;
    };
    explicit MainWindow(const Parts& parts);
    ~MainWindow() override;

    // Opens the main window when a modal loop of ours is not in the way.
    void OpenWindow();
    // The profile side's view of the client, with this window's ports.
    ProfileContext Context();

    // The start-up and shutdown order's steps on the window (ClientLifecycle's hooks).
    bool SetUpWindow() noexcept;
    void StartLockIndicator() noexcept;
    void PostDeferredInit() noexcept { PostMessageW(Handle(), kMsgDeferredInit, kTagInit, 0); }
    void CloseDialogs() noexcept;
    void RemoveTrayIcon() noexcept { tray_.Delete(); }

    // Program following: whether a switch may happen now, and the switch itself.
    bool CanFollow();
    void LoadFollowedProfile();

    // engine::EngineUi
    void SetTrayState(engine::TrayState state) noexcept override;
    void ShowMacroKeyBank(int bank) noexcept override;
    bool IsEditingMacroKey() noexcept override { return keyDialog_.IsEditingMacroKey(); }
    void ShowTopMostMessage(std::u16string_view text) noexcept override;
    // WindowPort
    void RefreshKeyMarks() override;
    void SetDirty(bool dirty) override;
    void ClearKeyMark(int bindingIndex) override;
    void SetProfileMenu(const ProfileMenu& menu, bool firstTime) override;
    // PromptPort
    void ShowMessage(std::u16string_view text) override;
    bool AskYesNo(std::u16string_view text) override;
    // DialogsPort: the key assignment dialog and the macro editor.
    bool IsEditDialogOpen() override { return keyDialog_.IsOpen() || (macroEditor_ && macroEditor_->IsOpen()); }
    bool IsManagerOpen() override;
    bool IsManagerDirty() override;
    void RefillManager() override;
    void CheckManagerRow(int row) override;
    void MarkManagerClean() override;

private:
    // SkinDialog
    BOOL OnInitDialog() override;
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;
    void OnCancel() override;
    bool PreTranslateMessage(MSG& message) override;
    // The window moved to a monitor of another scale: the skin's layout at it, the buttons (and
    // their marks) kept.
    bool OnScaleChanged() override { return skin_.Lay(*this); }

    void RefreshBindingTips();
    void PaintChanges();
    HWND BoxOwner();
    void OnDeferredInit();
    void OnMacroBank(bool bankB);
    void OnTrayState(engine::TrayState state);
    void Exit();
    void EndSession();
    bool ShutDownWhenFree();
    void RunShutdown();
    void Apply();
    void ShowProfileMenu();
    void SetTrayIcon(TrayIconChoice::Mode mode, int id);
    // The tip for the mode the suite runs in, with the profile menu's part.
    std::wstring TrayTip() const;
    void ShowHelp();
    bool OnFlip();
    void OpenMacroEditor();
    void OpenProfileManager();

    EditingProfile& editing_;
    SettingsStore& settings_;
    ProgramFollowing& following_;
    EnginePort& engine_;
    ClientControl& client_;
    NoDriverControl& noDriver_;
    std::wstring trayTipTail_; // what the profile menu adds to the tip
    // The dialogs edit the profile in effect, also when the program in front chose it.
    KeyAssignmentDialog keyDialog_{editing_, following_.Settings(), *this}; // read from the HID library's thread too
    MainSkin skin_{settings_};
    KeyMarks marks_{skin_, editing_};
    win32::BcMenu profileMenu_;
    tw3::win32::UniqueIcon icon_, smallIcon_;
    AboutBox about_;
    std::unique_ptr<MacroEditorDialog> macroEditor_; // while it is open
    std::unique_ptr<ProfileManagerDialog> manager_;  // while the profile manager runs

    bool dirty_ = false;
    bool started_ = false;     // the client's start is done
    bool openPending_ = false; // a second start asked to open while the start still ran
    bool ready_ = false;       // the deferred initialisation has run
    bool shuttingDown_ = false;
    bool exitPending_ = false;
    ModalTracker modal_{[this] {
        if (exitPending_) RunShutdown();
    }};
    bool testFaults_ = false;
    int ncPaints_ = 0;

    MainTrayIcon tray_{modal_, following_, noDriver_};
    TimeChange timeChange_{{[this] { return modal_.Running() || IsEditDialogOpen() || manager_ != nullptr; },
                            [this] { client_.OnTimeChange(); }, [this] { Apply(); }}};
    TrayIconChoice trayChoice_;
    LockIndicators locks_;
};

} // namespace tw3::ui
