// The client's one top-level window: the skinned keyboard, its tray icon and menus. It drives the
// engine through ClientLifecycle and the profile core through its ports; the ports' calls from
// other threads are posted to the window's thread and never wait for it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/client_lifecycle.h"
#include "client/engine/win32/engine_platform.h"
#include "client/profiles/profile_list.h"
#include "client/profiles/profile_store.h"
#include "client/profiles/win32/registry_settings_store.h"
#include "client/ui/key_dialog/win32/key_dialog.h"
#include "client/ui/macro_editor/win32/macro_editor_dialog.h"
#include "client/ui/main_window/main_keys.h"
#include "client/ui/main_window/tray_model.h"
#include "client/ui/main_window/win32/program_following.h"
#include "client/ui/win32/bc_menu.h"
#include "client/ui/win32/hyperlink.h"
#include "client/ui/win32/skin_button.h"
#include "client/ui/win32/skin_dialog.h"
#include "client/ui/win32/state_sheet.h"
#include "client/ui/win32/tray_icon.h"

namespace tw3::ui {

// Private messages: their wParam carries the tag; any other wParam is ignored.
inline constexpr UINT kMsgKill = 0x4D4B;
inline constexpr WPARAM kTagKill = 0x4C4C494B;
inline constexpr UINT kMsgOpen = 0x5350;
inline constexpr WPARAM kTagOpen = 0x4F50454E;
inline constexpr UINT kMsgDeferredInit = 0x4D4E;
inline constexpr WPARAM kTagInit = 0x494E4954;
inline constexpr UINT kMsgMacroBank = 0x5045;
inline constexpr WPARAM kTagBank = 0x004C4544;
inline constexpr UINT kMsgTrayState = WM_APP + 0x31; // the engine's tray reports, posted
inline constexpr WPARAM kTagTray = 0x54524159;
// Asks what the tray shows now, for the tests' probe; it changes nothing of ours. lParam 0: the
// icon resource (the answer). lParam 1: the tip, as a global atom that the asker reads with
// GlobalGetAtomNameW and deletes (an answer is a number, and the text must cross processes).
// Either is 0 while the tray has no entry.
inline constexpr UINT kMsgTrayQuery = WM_APP + 0x32;
inline constexpr LPARAM kTrayQueryIcon = 0;
inline constexpr LPARAM kTrayQueryTip = 1;
// Makes the client fault, for the tests of its last-chance handler: lParam 1 in a thread of its
// own, else on the window's thread. Only in the test build of the client (TW3_FAULT_TRIGGER), and
// there only with TW3_TEST_FAULT set in the environment.
inline constexpr UINT kMsgTestFault = WM_APP + 0x33;
inline constexpr WPARAM kTagTestFault = 0x46414C54;
inline constexpr UINT kTrayCallback = 1725;
inline constexpr UINT kTrayId = 140;
inline constexpr LONG_PTR kMainWindowTag = 0x4D41494E;

inline constexpr int kCmdOpen = 32771;
inline constexpr int kCmdAbout = 32773;
inline constexpr int kCmdExit = 32774;
inline constexpr int kCmdStopMacro = 32775;
inline constexpr int kCmdPauseFollowing = 32790; // added to the tray menu in code
inline constexpr int kCmdProfileMenu = 1009;

class AboutBox;
class MainWindow;

// The main window's tray entry: its menu runs a modal loop that an exit must wait for.
class MainTrayIcon final : public win32::TrayIcon {
public:
    explicit MainTrayIcon(MainWindow& window) : window_(window) {}

private:
    void OnMenuLoop(bool entering) override;
    void OnMenuBuilt(win32::BcMenu& menu) override;
    MainWindow& window_;
};
class ProfileManagerDialog;

class MainWindow final : public win32::SkinDialog,
                         private engine::ClientWindowPort,
                         private EnginePort,
                         private WindowPort,
                         private PromptPort,
                         private DialogsPort {
public:
    explicit MainWindow(std::wstring programName);
    ~MainWindow() override;

    // Opens the main window when a modal loop of ours is not in the way.
    void OpenWindow();
    // From the last-chance handler, on any thread: lets go of every key and button injected for
    // us and withdraws the key table, each with a bounded wait. Does nothing before start-up is
    // done or once shutdown began.
    void ReleaseForFault() noexcept;

private:
    friend class MainTrayIcon;
    // SkinDialog
    BOOL OnInitDialog() override;
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;
    void OnCancel() override;
    bool PreTranslateMessage(MSG& message) override;

    // engine::EngineUi
    void SetTrayState(engine::TrayState state) noexcept override;
    void ShowMacroKeyBank(int bank) noexcept override;
    bool IsEditingMacroKey() noexcept override { return keyDialog_.IsEditingMacroKey(); }
    void ShowTopMostMessage(std::u16string_view text) noexcept override;
    // engine::ClientWindowPort
    void* WindowHandle() noexcept override { return Handle(); }
    void LoadActiveProfile(engine::Engine& engine) noexcept override;
    void ClearRecorder() noexcept override {}
    bool SetUpWindow() noexcept override;
    bool LayOut() noexcept;
    bool OnScaleChanged() override { return LayOut(); }
    void StartLockIndicator() noexcept override;
    void PostDeferredInit() noexcept override { PostMessageW(Handle(), kMsgDeferredInit, kTagInit, 0); }
    void CloseDialogs() noexcept override;
    void EndInstaller() noexcept override;
    void RemoveTrayIcon() noexcept override;
    void DisableApply() noexcept override { SetDirty(false); }
    void FreeEditingProfile() noexcept override;
    // EnginePort
    void ApplyRuntimeProfile(const EditingProfile& profile, const std::vector<uint8_t>* textPool) override;
    bool IsPlaying() override;
    void StopMacros() override;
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

    const win32::StateSheet* Sheet(int index) const { return &sheets_[static_cast<size_t>(index)]; }
    win32::SheetLooks LooksOf(int n, int h, int p, int d, int m) const;
    win32::SkinButton* Button(int id);
    win32::SkinButton& AddButton(int id);
    void RemarkMacroKeys();
    void ShowBindingTip(win32::SkinButton& button, int slot);
    void RefreshBindingTips();
    void ApplyFlipView();
    void PlaceArrow(bool left);
    void LockIndicatorMain();
    void StopLockIndicator();
    void OnDeferredInit();
    void Exit();
    void CloseMessageBoxes() noexcept;
    void EndSession();
    int RunMessageBox(const std::wstring& text, UINT style);
    void RunShutdown();
    void Apply();
    void ShowProfileMenu();
    void EnterModal() noexcept { ++modalDepth_; }
    void LeaveModal();
    void SetTrayIcon(TrayIconChoice::Mode mode, int id);
    void ShowAbout();
    void ShowHelp();
    void OpenAddress(const std::wstring& address);
    bool BankB();
    ProfileContext Context();
    bool CanFollow();

    std::wstring programName_;
    engine::Win32EnginePlatform platform_;
    std::unique_ptr<engine::ClientLifecycle> lifecycle_;
    RegistrySettingsStore settings_;
    ProgramFollowing following_; // the profile core reads the settings through it
    EditingProfile editing_;
    // The dialogs edit the profile in effect, also when the program in front chose it.
    KeyAssignmentDialog keyDialog_{editing_, following_.Settings(), *this}; // read from the HID library's thread too
    std::array<win32::StateSheet, 9> sheets_;
    std::array<std::unique_ptr<win32::SkinButton>, 200> buttons_; // by control id - 1000 (OK, Cancel at 198, 199)
    win32::BcMenu profileMenu_;
    tw3::win32::UniqueIcon icon_, smallIcon_;
    AboutBox* about_ = nullptr;
    std::unique_ptr<MacroEditorDialog> macroEditor_; // while it is open
    std::unique_ptr<AboutBox> aboutOwner_;
    std::unique_ptr<ProfileManagerDialog> manager_; // while the profile manager runs

    bool dirty_ = false;
    bool started_ = false;
    bool ready_ = false; // the deferred initialisation has run
    bool shuttingDown_ = false;
    bool exitPending_ = false;
    int modalDepth_ = 0; // message boxes and menus of ours now running
    std::vector<HWND> openBoxes_;
    std::atomic<bool> faultArmed_{false};
    int(__stdcall* releaseAll_)() = nullptr; // OndraDll's, when it has one
    bool testFaults_ = false;
    int ncPaints_ = 0;

    MainTrayIcon tray_{*this};
    TrayIconChoice trayChoice_;
    static constexpr UINT_PTR kFollowRetryTimer = 0x7232;  // a switch held off by a menu or box of ours
    static constexpr UINT_PTR kRestoreRetryTimer = 0x7233; // an unlock that found the engine busy

    // Lock indicator thread.
    std::mutex lockMutex_;
    std::condition_variable lockWake_;
    bool lockStop_ = false;
    std::thread lockThread_;
};

} // namespace tw3::ui
