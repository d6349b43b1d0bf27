#include "client/ui/main_window/win32/main_window.h"

#include "client/profiles/native_stores.h"
#include "client/ui/main_window/main_controls.h"
#include "client/ui/main_window/main_keys.h"
#include "client/ui/main_window/no_driver_mode.h"
#include "client/ui/main_window/win32/fault_trigger.h"
#include "client/ui/main_window/win32/minimized_icon.h"
#include "client/ui/main_window/win32/shell_actions.h"
#include "client/ui/model/window_texts.h"
#include "client/ui/profile_manager/win32/profile_manager_dialog.h"
#include "client/ui/win32/help.h"
#include "common/client_names.h"
#include "common/utf16.h"

namespace tw3::ui {

namespace {

using win32::SkinButton;
using S = MainSkin::Sheet;

const wchar_t* const kTitle = AsWide(text::kClientTitle);

} // namespace

MainWindow::MainWindow(const Parts& parts)
    : SkinDialog(102, nullptr, win32::ProgramFile(L"Skins\\Main.ini").value_or(L""), win32::MissingSkin::EndProcess),
      editing_(parts.editing), settings_(parts.settings), following_(parts.following), engine_(parts.engine),
      client_(parts.client), noDriver_(parts.noDriver) {
#ifdef TW3_FAULT_TRIGGER
    testFaults_ = GetEnvironmentVariableW(L"TW3_TEST_FAULT", nullptr, 0) > 0;
#endif
}

MainWindow::~MainWindow() { locks_.Stop(); }

ProfileContext MainWindow::Context() {
    return ProfileContext{editing_, NativeFileSystem(), following_.Settings(), engine_, *this, *this};
}

bool MainWindow::CanFollow() {
    if (shuttingDown_ || !ready_ || dirty_ || manager_ || IsEditDialogOpen() || engine_.IsPlaying()) return false;
    if (modal_.Running()) {
        // Nothing else says when our own menu or box has gone: look again shortly.
        SetTimer(Handle(), kFollowRetryTimer, 100, nullptr);
        return false;
    }
    return true;
}

void MainWindow::LoadFollowedProfile() {
    ProfileContext ctx = Context();
    loadActiveProfile(ctx, false);
    rebuildProfileMenu(ctx.settings, *this, false);
    PaintChanges();
}

// What a switch, an Apply or a bank change marked for painting is painted here, all in one pass,
// before the window thread goes on; a hidden window paints nothing.
void MainWindow::PaintChanges() { RedrawWindow(Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

BOOL MainWindow::OnInitDialog() {
    if (!SkinDialog::OnInitDialog()) return FALSE;
    const HMENU system = GetSystemMenu(Handle(), FALSE);
    wchar_t about[64] = {};
    if (system && LoadStringW(GetModuleHandleW(nullptr), 101, about, 64) > 0) {
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(system, MF_STRING, kSysCmdAbout, about);
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    icon_.Reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconApp), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
    smallIcon_.Reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconApp), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.Get()));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.Get()));
    // Before the link first opens: the user may have turned the keyboard hook off.
    const HWND window = Handle();
    noDriver_.Start([window] { PostMessageW(window, kMsgDriverMode, kTagDriverMode, 0); });
    if (!client_.Start()) {
        locks_.Stop();
        ExitProcess(0); // a required part is missing: end quietly, as at any failed start
    }
    started_ = true;
    if (exitPending_) {
        // "/Kill" came while a box of the start was open and closed it: the shutdown runs from the
        // window's own loop, once the start is done.
        exitPending_ = false;
        PostMessageW(Handle(), kMsgKill, kTagKill, 0);
    } else if (openPending_) {
        PostMessageW(Handle(), kMsgOpen, kTagOpen, 0); // after the deferred initialisation's hide
    }
    return TRUE;
}

bool MainWindow::SetUpWindow() noexcept {
    if (!skin_.Lay(*this)) return false;
    {
        std::lock_guard lock(editing_.Lock());
        RefreshKeyMarks(); // the marks of the profile loaded before the buttons existed
    }
    SetDirty(false);
    LONG_PTR ex = GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE, (ex & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
    SetWindowLongPtrW(Handle(), GWLP_USERDATA, kMainWindowTag);
    SetWindowLongPtrW(Handle(), GWL_STYLE, GetWindowLongPtrW(Handle(), GWL_STYLE) | WS_MINIMIZEBOX | WS_SYSMENU);
    SetWindowTextW(Handle(), kTitle);
    return true;
}

void MainWindow::RefreshKeyMarks() { marks_.RefreshAll(client_.MacroBankB()); }

void MainWindow::RefreshBindingTips() {
    std::lock_guard lock(editing_.Lock());
    RefreshKeyMarks();
}

void MainWindow::ClearKeyMark(int slot) { marks_.Clear(slot, client_.MacroBankB()); }

void MainWindow::SetDirty(bool dirty) {
    dirty_ = dirty;
    EnableWindow(Item(kApply), dirty);
    if (!dirty) following_.Retry();
}

std::wstring MainWindow::TrayTip() const {
    return ToWString(WithModeNote(text::kTrayTip, noDriver_.Active())) + trayTipTail_;
}

void MainWindow::SetProfileMenu(const ProfileMenu& built, bool) {
    ProfileMenu menu = built;
    following_.Decorate(menu);
    trayTipTail_ = following_.Automatic() ? L" - " + ToWString(menu.tooltip) : std::wstring();
    tray_.SetTip(TrayTip().c_str());
    profileMenu_.Clear();
    for (const ProfileMenuItem& item : menu.items) {
        if (item.command == 0) profileMenu_.AppendSeparator();
        else profileMenu_.AppendItem(static_cast<UINT>(item.command), ToWString(item.text), item.checked);
    }
    if (SkinButton* b = skin_.Button(kProfile)) {
        b->SetCaption(ToWString(menu.activeName));
        b->SetTooltip(ToWString(menu.tooltip), true);
    } else {
        SetWindowTextW(Item(kProfile), ToWString(menu.activeName).c_str());
    }
}

// The owner of a box of ours. A box of the start (a missing or damaged profile) waits for the
// user: meanwhile "/Kill", a second start and the setup must find the window, which is otherwise
// tagged once it is set up. A hidden window owns no box: when it closed, the system would hand
// its owner the focus, and the next Enter or Space would act on a window nobody sees.
HWND MainWindow::BoxOwner() {
    if (!started_) SetWindowLongPtrW(Handle(), GWLP_USERDATA, kMainWindowTag);
    return IsWindowVisible(Handle()) ? Handle() : nullptr;
}

void MainWindow::ShowMessage(std::u16string_view text) {
    modal_.RunMessageBox(BoxOwner(), ToWString(text), kTitle, MB_OK | MB_ICONINFORMATION);
}

bool MainWindow::AskYesNo(std::u16string_view text) {
    return modal_.RunMessageBox(BoxOwner(), ToWString(text), kTitle, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) ==
           IDYES;
}

void MainWindow::ShowTopMostMessage(std::u16string_view text) noexcept {
    // On the HID library's thread, which may wait here; the window thread is never asked.
    try {
        MessageBoxW(nullptr, ToWString(text).c_str(), kTitle, MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
    } catch (...) {
        // Out of memory for the text: the message is lost, the library's thread goes on.
    }
}

void MainWindow::SetTrayState(engine::TrayState state) noexcept {
    PostMessageW(Handle(), kMsgTrayState, kTagTray, static_cast<LPARAM>(state));
}

void MainWindow::ShowMacroKeyBank(int) noexcept {
    // Posted, never sent: at shutdown the window thread waits in the HID library for this thread.
    // The window reads the bank itself, so a bank message from elsewhere shows nothing untrue.
    PostMessageW(Handle(), kMsgMacroBank, kTagBank, 0);
}

void MainWindow::StartLockIndicator() noexcept {
    try {
        locks_.Start({skin_.Button(kNum), skin_.Button(kCaps), skin_.Button(kScroll)},
                     skin_.LooksOf(S::S2, S::S2, S::S2, S::S2, S::S1),
                     skin_.LooksOf(S::S1, S::S1, S::S1, S::S1, S::S2));
    } catch (...) {
        // No thread to be had: the indicators keep the look they have.
    }
}

void MainWindow::OnDeferredInit() {
    if (tray_.Create(Handle(), kTrayCallback, TrayTip().c_str(), smallIcon_.Get(), kTrayId))
        tray_.SetClickCommand(kCmdProfileMenu);
    rebuildProfileMenu(following_.Settings(), *this, true);
    client_.SetReady();
    ShowWindow(Handle(), SW_HIDE);
    ready_ = true;
    following_.Start(Handle());
}

void MainWindow::OnMacroBank(bool bankB) {
    {
        std::lock_guard lock(editing_.Lock());
        marks_.RefreshMacroKeys(client_.MacroBankB());
    }
    if (SkinButton* ab = skin_.Button(kBank))
        ab->SetPictures(bankB ? skin_.LooksOf(S::S2, S::S2, S::S2, S::S2, S::S1)
                              : skin_.LooksOf(S::S1, S::S1, S::S1, S::S1, S::S2));
    for (int i = 0; i < kMacroButtonCount; ++i) {
        const wchar_t caption[4] = {bankB ? L'B' : L'A', static_cast<wchar_t>(L'1' + i), 0};
        if (SkinButton* b = skin_.Button(kMacroButtonFirst + i)) b->SetCaption(caption);
    }
    PaintChanges();
}

void MainWindow::OnTrayState(engine::TrayState state) {
    if (state == engine::TrayState::Playing) SetTrayIcon(TrayIconChoice::Mode::Playing, 0);
    else if (state == engine::TrayState::Attached) SetTrayIcon(TrayIconChoice::Mode::Remember, kIconAttached);
    else SetTrayIcon(TrayIconChoice::Mode::Remember, kIconApp);
    if (state != engine::TrayState::Playing) following_.Retry();
}

void MainWindow::SetTrayIcon(TrayIconChoice::Mode mode, int id) {
    if (const int show = trayChoice_.Show(mode, id)) tray_.SetIcon(show);
}

void MainWindow::ShowProfileMenu() {
    POINT at{};
    GetCursorPos(&at);
    const ModalTracker::Scope menu(modal_);
    profileMenu_.Track(Handle(), at, TPM_LEFTBUTTON);
}

void MainWindow::OpenWindow() {
    if (shuttingDown_) return;
    if (!started_) {
        // The start still runs (its box may be open): the window opens once it is set up.
        openPending_ = true;
        return;
    }
    LONG_PTR ex = GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE, (ex & ~WS_EX_TOOLWINDOW) | WS_EX_APPWINDOW);
    ShowWindow(Handle(), SW_SHOWNORMAL);
    SetForegroundWindow(Handle());
}

void MainWindow::CloseDialogs() noexcept {
    keyDialog_.CloseForShutdown();
    about_.Close();
    if (macroEditor_) macroEditor_->Close();
    if (manager_) manager_->CloseWithCancel();
}

bool MainWindow::IsManagerOpen() { return manager_ && manager_->Model().IsOpen(); }
bool MainWindow::IsManagerDirty() { return manager_ && manager_->Model().Dirty(); }
void MainWindow::RefillManager() {
    if (manager_) manager_->Model().FillRows();
}
void MainWindow::CheckManagerRow(int row) {
    if (manager_) manager_->Model().CheckRow(row);
}
void MainWindow::MarkManagerClean() {
    if (manager_) manager_->Model().MarkClean();
}

void MainWindow::ShowHelp() { win32::ShowHelp(Handle()); }

void MainWindow::Apply() {
    ProfileContext ctx = Context();
    const ModalTracker::Scope question(modal_); // the playing-macro question may run a message box
    if (applyEditingProfile(ctx) && !exitPending_) RefreshBindingTips();
    PaintChanges();
}

// Hides the window and shuts down, at once or, while a menu or message box of ours runs inside
// this call's stack, once it has returned (closed now), so no code resumes on freed profile data.
// False in that second case.
bool MainWindow::ShutDownWhenFree() {
    ShowWindow(Handle(), SW_HIDE);
    if (!modal_.Running()) return RunShutdown(), true;
    exitPending_ = true;
    EndMenu();
    modal_.CloseBoxes();
    return false;
}

void MainWindow::Exit() {
    if (!shuttingDown_ && !exitPending_) ShutDownWhenFree();
}

void MainWindow::EndSession() {
    if (shuttingDown_) return;
    client_.NoteSessionEnding();
    // The session may end as soon as this message is answered: what must not outlive it goes now.
    if (!ShutDownWhenFree()) client_.EndSessionNow();
}

void MainWindow::RunShutdown() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    exitPending_ = false;
    // The lock indicator redraws buttons: it ends before anything it touches.
    locks_.Stop();
    following_.Stop();
    timeChange_.Stop(Handle());
    KillTimer(Handle(), kFollowRetryTimer);
    KillTimer(Handle(), kRestoreRetryTimer);
    client_.Shutdown();
    End(IDCANCEL);
}

void MainWindow::OnOK() {
    Apply();
    ShowWindow(Handle(), SW_HIDE);
}

void MainWindow::OnCancel() { ShowWindow(Handle(), SW_HIDE); }

bool MainWindow::OnFlip() {
    toggleFlip(settings_);
    skin_.ApplyFlipView();
    skin_.PlaceArrow(true);
    skin_.PlaceArrow(false);
    return true;
}

void MainWindow::OpenMacroEditor() {
    if (shuttingDown_ || macroEditor_) return;
    macroEditor_ =
        std::make_unique<MacroEditorDialog>(Handle(), editing_, following_.Settings(), static_cast<WindowPort&>(*this));
    macroEditor_->RunModal();
    macroEditor_.reset();
}

void MainWindow::OpenProfileManager() {
    if (manager_ || shuttingDown_) return;
    manager_ = std::make_unique<ProfileManagerDialog>(Handle(), Context());
    manager_->RunModal();
    manager_.reset();
    following_.LinksChanged();
    following_.Retry();
}

bool MainWindow::OnCommand(int id, int code, HWND) {
    if (id >= kProfileMenuBuiltIn && id <= kProfileMenuLast) {
        if (shuttingDown_) return true;
        ProfileContext ctx = Context();
        const ModalTracker::Scope switching(modal_);
        switchProfile(ctx, *this, id);
        PaintChanges();
        return true;
    }
    switch (id) {
    case kCmdOpen: OpenWindow(); return true;
    case kCmdAbout:
        if (!shuttingDown_) about_.Show(Handle(), noDriver_.Active());
        return true;
    case kCmdExit: Exit(); return true;
    case kCmdStopMacro: engine_.StopMacros(); return true;
    case kCmdHookFallback:
        if (shuttingDown_) return true;
        noDriver_.ToggleHook();
        tray_.SetTip(TrayTip().c_str());
        return true;
    case kCmdPauseFollowing:
        if (!shuttingDown_) following_.SetPaused(!following_.Paused());
        return true;
    default: break;
    }
    if (code != BN_CLICKED) return false;
    if (const auto slot = BindingSlotOfControl(id, client_.MacroBankB())) {
        if (!shuttingDown_)
            keyDialog_.Run(Handle(), id, *slot,
                           {skin_.Button(id), skin_.LooksOf(S::S2, S::S2, S::S3, S::S1, S::S2),
                            skin_.LooksOf(S::S1, S::S2, S::S3, S::S1, S::S4)});
        following_.Retry();
        return true;
    }
    switch (id) {
    case IDOK: OnOK(); return true;
    case IDCANCEL:
    case kClose: OnCancel(); return true;
    case kApply: Apply(); return true;
    case kHelp: ShowHelp(); return true;
    case kMinimize: PostMessageW(Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0); return true;
    case kLink: OpenAddress(Handle(), ToWString(kMakerWebAddress)); return true;
    case kFlipLeft:
    case kFlipRight: return OnFlip();
    case kCmdProfileMenu: ShowProfileMenu(); return true;
    case kMacroEditor: OpenMacroEditor(); return true;
    case kProfile: OpenProfileManager(); return true;
    default: return true; // AB and 1008 do nothing yet
    }
}

bool MainWindow::PreTranslateMessage(MSG& message) {
    // Keys never reach the window or its buttons while it is hidden, whatever has the focus.
    if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST && !IsWindowVisible(Handle()) &&
        (message.hwnd == Handle() || IsChild(Handle(), message.hwnd)))
        return true;
    if (message.message == WM_TIMECHANGE && message.hwnd == Handle()) {
        timeChange_.Note(Handle());
        return true;
    }
    return SkinDialog::PreTranslateMessage(message);
}

INT_PTR MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (timeChange_.OnMessage(Handle(), message, wParam)) return TRUE;
    switch (message) {
    case kMsgKill:
        if (wParam == kTagKill) Exit();
        return TRUE;
    case kMsgOpen:
        if (wParam == kTagOpen) OpenWindow();
        return TRUE;
    case kMsgDeferredInit:
        if (wParam == kTagInit) OnDeferredInit();
        return TRUE;
    case kMsgMacroBank:
        if (wParam == kTagBank && !shuttingDown_) OnMacroBank(client_.MacroBankB());
        return TRUE;
    case kMsgTrayState:
        if (wParam == kTagTray && !shuttingDown_) OnTrayState(static_cast<engine::TrayState>(lParam));
        return TRUE;
    case WM_QUERYENDSESSION:
        SetWindowLongPtrW(Handle(), DWLP_MSGRESULT, TRUE); // the session may end: we end with it
        return TRUE;
    case WM_ENDSESSION:
        if (wParam) EndSession();
        SetWindowLongPtrW(Handle(), DWLP_MSGRESULT, 0);
        return TRUE;
    case kMsgDriverMode:
        if (wParam == kTagDriverMode && !shuttingDown_) tray_.SetTip(TrayTip().c_str());
        return TRUE;
#ifdef TW3_FAULT_TRIGGER
    case kMsgTestFault:
        if (wParam == kTagTestFault && testFaults_) FaultOnRequest(lParam == 1);
        return TRUE;
#endif
    case kMsgTrayQuery:
        if (wParam == kTagTray)
            SetWindowLongPtrW(Handle(), DWLP_MSGRESULT, tray_.Answer(lParam, trayChoice_.Current()));
        return TRUE;
    case WM_TIMER:
        if (wParam == kFollowRetryTimer) {
            KillTimer(Handle(), kFollowRetryTimer);
            following_.Retry();
            return TRUE;
        }
        if (wParam == kRestoreRetryTimer) {
            // Until the table is back with the driver or the session changed again.
            if (shuttingDown_ || client_.RetryRestore()) KillTimer(Handle(), kRestoreRetryTimer);
            return TRUE;
        }
        if (following_.OnTimer(wParam)) return TRUE;
        break;
    case WM_WTSSESSION_CHANGE:
        if (!shuttingDown_ && client_.OnSessionChange(static_cast<uint32_t>(wParam)))
            SetTimer(Handle(), kRestoreRetryTimer, 100, nullptr);
        return TRUE;
    case WM_SHOWWINDOW: locks_.Show(wParam != FALSE && !IsIconic(Handle())); break;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED || wParam == SIZE_RESTORED)
            locks_.Show(wParam == SIZE_RESTORED && IsWindowVisible(Handle()));
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == kSysCmdAbout) {
            if (!shuttingDown_) about_.Show(Handle(), noDriver_.Active());
            return TRUE;
        }
        break;
    case WM_QUERYDRAGICON: return reinterpret_cast<INT_PTR>(icon_.Get()); // answered directly, not in DWLP_MSGRESULT
    case WM_PAINT:
        if (PaintMinimized(Handle(), icon_.Get())) return TRUE;
        break;
    case WM_NCPAINT:
        // The dialog manager shows the window as it is made; its first frames hide it again. Once
        // the client is in the tray, a frame means the user opened it.
        if (!ready_ && ncPaints_ < 2) {
            ++ncPaints_;
            ShowWindow(Handle(), SW_HIDE);
        }
        return TRUE;
    case WM_HELP: ShowHelp(); return TRUE;
    default: break;
    }
    return SkinDialog::HandleMessage(message, wParam, lParam);
}

} // namespace tw3::ui
