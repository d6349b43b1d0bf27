#include "client/ui/main_window/win32/main_window.h"

#include <shellapi.h>

#include <cstddef>
#include <vector>

#include "client/profiles/macro_model.h"
#include "client/profiles/native_stores.h"
#include "client/ui/main_window/binding_tips.h"
#include "client/ui/model/browser_command.h"
#include "client/ui/profile_manager/win32/profile_manager_dialog.h"
#include "client/ui/win32/help.h"
#include "common/protocol.h"
#include "common/win32/callback_fault.h"

namespace tw3::ui {

namespace {

using win32::SkinButton;

enum Sheet { S1, S2, S3, S4, S1b, S2b, S3b, S4b, AR };
constexpr const wchar_t* kSheetFiles[9] = {
    L"Skins\\Main_Status1.jpg",   L"Skins\\Main_Status2.jpg",   L"Skins\\Main_Status3.jpg",
    L"Skins\\Main_Status4.jpg",   L"Skins\\Main_Status1_2.jpg", L"Skins\\Main_Status2_2.jpg",
    L"Skins\\Main_Status3_2.jpg", L"Skins\\Main_Status4_2.jpg", L"Skins\\Arrow.jpg"};

constexpr wchar_t kSection[] = L"BUTTONINFO";
constexpr wchar_t kTitle[] = L"Vornel键盘设定";
constexpr wchar_t kTrayTip[] = L"Vornel键盘";
constexpr wchar_t kAskStopMacro[] = L"正在宏播放，确实需要停止? ";
constexpr wchar_t kPauseFollowing[] = L"暂停自动切换情景模式";

enum : int {
    kLink = 1121,
    kProfile = 1005,
    kMacroEditor = 1007,
    kApply = 1006,
    kHelp = 1122,
    kClose = 1124,
    kMinimize = 1123,
    kCaps = 1125,
    kNum = 1126,
    kScroll = 1127,
    kBank = 1128,
    kFlipIndicator = 1129,
    kFlipLeft = 1130,
    kFlipRight = 1131,
    kLeftArrow = 1132,
    kRightArrow = 1133,
    kVersion = 1134,
    kEnter = 1070,
    kRightBracket = 1055,
    kF1 = 1010,
    kF5 = 1014,
};

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

constexpr uint32_t kFaultLockWaitMs = 200;

#ifdef TW3_FAULT_TRIGGER
// A real access violation at an address the compiler cannot see, for the fault tests. Only the
// test build of the client has it: the shipped one carries no way to make it fault on request.
void FaultNow() {
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}
#endif

std::wstring KeyName(int slot) {
    wchar_t name[16];
    wsprintfW(name, L"KEY_%03X", slot);
    return name;
}

} // namespace

// The About box: modeless, at most one. Its link opens the maker's address.
class AboutBox final : public win32::Dialog {
public:
    AboutBox(HWND parent, std::function<void()> gone) : Dialog(100, parent), gone_(std::move(gone)) {}

private:
    BOOL OnInitDialog() override {
        link_.Subclass(Item(1124), Wide(kMakerWebAddress));
        SetWindowTextW(Item(1124), Wide(kMakerWebAddress).c_str());
        return TRUE;
    }
    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }
    void OnDestroy() override { gone_(); }
    void Close() {
        if (!DestroyWindow(Handle())) ShowWindow(Handle(), SW_HIDE);
    }

    win32::Hyperlink link_;
    std::function<void()> gone_;
};

MainWindow::MainWindow(std::wstring programName)
    : SkinDialog(102, nullptr, win32::ProgramFile(L"Skins\\Main.ini").value_or(L""), win32::MissingSkin::EndProcess),
      programName_(std::move(programName)),
      settings_(RegistrySettingsStore::ForProgram(std::u16string(programName_.begin(), programName_.end()))),
      following_(settings_, ProgramFollowing::Hooks{[this] { return CanFollow(); },
                                                    [this] {
                                                        ProfileContext ctx = Context();
                                                        loadActiveProfile(ctx, false);
                                                        rebuildProfileMenu(ctx.settings, *this, false);
                                                    }}) {
#ifdef TW3_FAULT_TRIGGER
    testFaults_ = GetEnvironmentVariableW(L"TW3_TEST_FAULT", nullptr, 0) > 0;
#endif
}

MainWindow::~MainWindow() { StopLockIndicator(); }

ProfileContext MainWindow::Context() {
    return ProfileContext{editing_, NativeFileSystem(), following_.Settings(), *this, *this, *this};
}

bool MainWindow::CanFollow() {
    if (shuttingDown_ || !ready_ || dirty_ || manager_ || IsEditDialogOpen() || IsPlaying()) return false;
    if (modalDepth_ > 0) {
        // Nothing else says when our own menu or box has gone: look again shortly.
        SetTimer(Handle(), kFollowRetryTimer, 100, nullptr);
        return false;
    }
    return true;
}

win32::SheetLooks MainWindow::LooksOf(int n, int h, int p, int d, int m) const {
    return win32::SheetLooks{{Sheet(n), Sheet(h), Sheet(p), Sheet(d), Sheet(m)}};
}

SkinButton* MainWindow::Button(int id) {
    size_t index = id == IDOK ? 198 : id == IDCANCEL ? 199 : static_cast<size_t>(id - 1000);
    if (id != IDOK && id != IDCANCEL && (id < 1000 || id >= 1198)) return nullptr;
    return buttons_[index].get();
}

SkinButton& MainWindow::AddButton(int id) {
    size_t index = id == IDOK ? 198 : id == IDCANCEL ? 199 : static_cast<size_t>(id - 1000);
    // A layout at another scale finds its buttons there, marks and all.
    if (buttons_[index] && buttons_[index]->Handle() == Item(id)) return *buttons_[index];
    buttons_[index] = std::make_unique<SkinButton>();
    buttons_[index]->Subclass(Item(id));
    return *buttons_[index];
}

bool MainWindow::BankB() {
    engine::Engine* e = lifecycle_ ? lifecycle_->GetEngine() : nullptr;
    return e && e->MacroKeys().Bank() == 1;
}

BOOL MainWindow::OnInitDialog() {
    if (!SkinDialog::OnInitDialog()) return FALSE;
    const HMENU system = GetSystemMenu(Handle(), FALSE);
    wchar_t about[64] = {};
    if (system && LoadStringW(GetModuleHandleW(nullptr), 101, about, 64) > 0) {
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(system, MF_STRING, 0x10, about);
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    icon_.Reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconApp), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
    smallIcon_.Reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconApp), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.Get()));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.Get()));

    lifecycle_ = std::make_unique<engine::ClientLifecycle>(
        engine::LifecyclePorts{platform_.events, platform_.clock, *platform_.transport, platform_.keyState,
                               platform_.libraries, *this, nullptr, &platform_.sessions});
    if (!lifecycle_->Start()) {
        StopLockIndicator();
        lifecycle_.reset();
        ExitProcess(0); // a required part is missing: end quietly, as at any failed start
    }
    started_ = true;
    if (const HMODULE injection = GetModuleHandleW(L"OndraDll.dll"))
        releaseAll_ = reinterpret_cast<int(__stdcall*)()>(GetProcAddress(injection, "ReleaseAll"));
    faultArmed_.store(true);
    return TRUE;
}

void MainWindow::ReleaseForFault() noexcept {
    if (!faultArmed_.exchange(false)) return;
    if (releaseAll_) releaseAll_();
    // A thread that faulted inside the engine may hold its lock: the table goes all the same.
    if (engine::Engine* e = lifecycle_ ? lifecycle_->GetEngine() : nullptr) e->ClearDriverKeyTable(kFaultLockWaitMs);
}

void MainWindow::LoadActiveProfile(engine::Engine&) noexcept {
    ProfileContext ctx = Context();
    std::lock_guard lock(editing_.Lock());
    loadActiveProfile(ctx, true);
    SetDirty(false);
}

bool MainWindow::SetUpWindow() noexcept {
    if (!LayOut()) return false;
    SetWindowTextW(Item(kVersion), L"");
    EnableWindow(Item(kVersion), FALSE);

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

// The sheets and every button's place and pictures at the window's scale; the buttons are made the
// first time, kept (with their marks) after.
bool MainWindow::LayOut() noexcept {
    for (int i = 0; i < 9; ++i) {
        if (!sheets_[static_cast<size_t>(i)].Draw(Handle(), SkinFile(kSheetFiles[i]))) return false;
    }
    const win32::SkinIni& ini = Ini();
    const win32::SheetLooks keyLooks = LooksOf(S1, S2, S3, S1, S4);
    const win32::SheetLooks buttonLooks = LooksOf(S1, S2, S3, S1, S1);
    const win32::SheetLooks ledLooks = LooksOf(S1, S1, S1, S1, S2);
    for (int i = 0; i < kMacroButtonCount; ++i)
        win32::ReadButtonRect(AddButton(kMacroButtonFirst + i), ini, kSection, KeyName(0x100 + i), keyLooks);
    for (int i = 0; i < kMainKeyCount; ++i)
        win32::ReadButtonRect(AddButton(kKeyControls[static_cast<size_t>(i)]), ini, kSection,
                              KeyName(SlotOfKeyCode(engine::kBindableKeys[static_cast<size_t>(i)])), keyLooks);

    SkinButton& link = AddButton(kLink);
    win32::ReadButtonRect(link, ini, kSection, L"VORNEL_LINK", LooksOf(S1, S2, S4, S1, S1));
    link.SetTooltip(Wide(kMakerWebAddress), true);
    SkinButton& profile = AddButton(kProfile);
    win32::ReadButtonRect(profile, ini, kSection, L"FUNC_PROFILES", buttonLooks);
    profile.SetRotation(268, true);
    profile.SetText(true, 10, L"Arial", 0xE4E4E4, 0x28);
    win32::ReadButtonRect(AddButton(kMacroEditor), ini, kSection, L"FUNC_MACRO", buttonLooks);
    win32::ReadButtonRect(AddButton(IDOK), ini, kSection, L"CONTROL_OK", buttonLooks);
    win32::ReadButtonRect(AddButton(IDCANCEL), ini, kSection, L"CONTROL_CANCEL", buttonLooks);
    const struct {
        int id;
        const wchar_t* key;
        const wchar_t* tip;
    } windowButtons[] = {{kHelp, L"CONTROL_HELP", L"帮助"},
                         {kClose, L"CONTROL_CLOSE", L"关闭"},
                         {kMinimize, L"CONTROL_MINIMIZE", L"最小化"}};
    for (const auto& b : windowButtons) {
        SkinButton& button = AddButton(b.id);
        win32::ReadButtonRect(button, ini, kSection, b.key, buttonLooks);
        button.SetTooltip(b.tip, true);
    }
    win32::ReadButtonRect(AddButton(kApply), ini, kSection, L"CONTROL2_APPLY", LooksOf(S1, S2, S3, S4, S1));
    win32::ReadButtonRect(AddButton(kCaps), ini, kSection, L"LOCK_CAPS", ledLooks);
    win32::ReadButtonRect(AddButton(kNum), ini, kSection, L"LOCK_NUM", ledLooks);
    win32::ReadButtonRect(AddButton(kScroll), ini, kSection, L"LOCK_SCROLL", ledLooks);
    win32::ReadButtonRect(AddButton(kBank), ini, kSection, L"LOCK_AB", ledLooks);

    // Buttons that overlap others repaint those that must stay on top.
    Button(kBank)->SetAfterPaint([this](HWND, bool) {
        for (int i = 0; i < kMacroButtonCount; ++i) InvalidateRect(Item(kMacroButtonFirst + i), nullptr, FALSE);
    });
    Button(kEnter)->SetAfterPaint([this](HWND, bool) {
        if (SkinButton* b = Button(kRightBracket)) b->Redraw();
    });
    SkinButton& flip = AddButton(kFlipIndicator);
    win32::ReadButtonRect(flip, ini, kSection, L"FLIP_0", LooksOf(S1, S1, S1, S1, S4));
    flip.SetAfterPaint([this](HWND, bool) {
        if (readFlip(settings_) == 0)
            for (int id = kF1; id < kF1 + 4; ++id) Button(id)->Redraw();
        Button(kF5)->Redraw();
        Button(kFlipLeft)->Redraw();
        Button(kFlipRight)->Redraw();
    });
    win32::ReadButtonRect(AddButton(kFlipLeft), ini, kSection, L"FLIP_1", LooksOf(S1, S2, S3, S1, S4));
    win32::ReadButtonRect(AddButton(kFlipRight), ini, kSection, L"FLIP_2", LooksOf(S1, S2, S3, S1, S4));
    AddButton(kLeftArrow);
    AddButton(kRightArrow);
    ApplyFlipView();
    PlaceArrow(true);
    PlaceArrow(false);
    Button(kFlipLeft)->SetAfterPaint([this](HWND, bool normal) {
        if (normal) PlaceArrow(true);
    });
    Button(kFlipRight)->SetAfterPaint([this](HWND, bool normal) {
        if (normal) PlaceArrow(false);
    });
    SkinButton& version = AddButton(kVersion);
    win32::ReadButtonRect(version, ini, kSection, L"VORNEL_VER", LooksOf(S1, S1, S1, S1, S1));
    version.SetText(true, 8, L"Verdana", 0xE4E4E4, 0x24);
    return true;
}

void MainWindow::ApplyFlipView() {
    const bool flipped = readFlip(settings_) != 0;
    for (int id = kF1; id < kF1 + 4; ++id) EnableWindow(Item(id), !flipped);
    const int face = flipped ? S1b : S1;
    if (SkinButton* flip = Button(kFlipIndicator)) {
        flip->SetPictures(LooksOf(face, face, face, face, S4));
        flip->Redraw();
    }
}

void MainWindow::PlaceArrow(bool left) {
    SkinButton* arrow = Button(left ? kLeftArrow : kRightArrow);
    if (!arrow) return;
    const bool flipped = readFlip(settings_) != 0;
    const std::wstring frame = std::wstring(flipped ? L"UP_ARROW_" : L"DOWN_ARROW_") + (left ? L"LEFT" : L"RIGHT");
    win32::ReadArrowRect(*arrow, Ini(), kSection, left ? L"LEFT_ARROW" : L"RIGHT_ARROW", L"BUTTONINFO2",
                         ArrowFrameKey(frame, 1), Sheet(AR));
    arrow->Redraw();
}

void MainWindow::RefreshKeyMarks() {
    const ProfileBlock* block = editing_.Block();
    if (!block) return;
    auto markedAt = [&](int slot) { return block->bindings[slot].kind != static_cast<uint16_t>(BindingKind::Default); };
    for (int i = 0; i < kMainKeyCount; ++i)
        if (SkinButton* b = Button(kKeyControls[static_cast<size_t>(i)])) {
            const int slot = SlotOfKeyCode(engine::kBindableKeys[static_cast<size_t>(i)]);
            b->SetMarked(markedAt(slot), true);
            ShowBindingTip(*b, slot);
        }
    RemarkMacroKeys();
    if (Button(kFlipIndicator)) ApplyFlipView();
}

void MainWindow::RemarkMacroKeys() {
    const ProfileBlock* block = editing_.Block();
    if (!block) return;
    const bool bankB = BankB();
    for (int i = 0; i < kMacroButtonCount; ++i)
        if (SkinButton* b = Button(kMacroButtonFirst + i)) {
            const int slot = MacroButtonSlot(i, bankB);
            b->SetMarked(block->bindings[slot].kind != static_cast<uint16_t>(BindingKind::Default), true);
            ShowBindingTip(*b, slot);
        }
}

void MainWindow::ShowBindingTip(SkinButton& button, int slot) {
    const ProfileBlock* block = editing_.Block();
    if (!block) return;
    const KeyBinding& binding = block->bindings[slot];
    const TextEntry& text = editing_.Text(slot);
    const MacroNameOf macroName = [this](uint16_t id) -> std::optional<std::u16string> {
        for (const MacroRecord& m : editing_.Macros())
            if (m.macroId == id) return MacroName(m);
        return std::nullopt;
    };
    const std::u16string tip =
        BindingTip(binding.kind, binding.payload, text.filled ? std::u16string_view(text.text) : u"", macroName);
    button.SetTooltip(Wide(tip), !tip.empty());
}

void MainWindow::RefreshBindingTips() {
    std::lock_guard lock(editing_.Lock());
    RefreshKeyMarks();
}

void MainWindow::ClearKeyMark(int slot) {
    const bool bankB = BankB();
    for (int id = kMacroButtonFirst; id < kMacroButtonFirst + kMacroButtonCount; ++id)
        if (BindingSlotOfControl(id, bankB) == slot)
            if (SkinButton* b = Button(id)) b->SetMarked(false, IsWindowEnabled(Item(id)));
    for (uint16_t id : kKeyControls)
        if (BindingSlotOfControl(id, bankB) == slot)
            if (SkinButton* b = Button(id)) b->SetMarked(false, IsWindowEnabled(Item(id)));
}

void MainWindow::SetDirty(bool dirty) {
    dirty_ = dirty;
    EnableWindow(Item(kApply), dirty);
    if (!dirty) following_.Retry();
}

void MainWindow::SetProfileMenu(const ProfileMenu& built, bool) {
    ProfileMenu menu = built;
    following_.Decorate(menu);
    const std::wstring tip = following_.Automatic() ? std::wstring(kTrayTip) + L" - " + Wide(menu.tooltip) : kTrayTip;
    tray_.SetTip(tip.c_str());
    profileMenu_.Clear();
    for (const ProfileMenuItem& item : menu.items) {
        if (item.command == 0) profileMenu_.AppendSeparator();
        else profileMenu_.AppendItem(static_cast<UINT>(item.command), Wide(item.text), item.checked);
    }
    SetWindowTextW(Item(kProfile), Wide(menu.activeName).c_str());
    if (SkinButton* b = Button(kProfile)) {
        b->SetTooltip(Wide(menu.tooltip), true);
        b->Redraw();
    }
}

namespace {
// The message boxes a call of ours opens, seen as they are created on this thread, so that an
// exit can close them.
thread_local std::vector<HWND>* gBoxesOpening = nullptr;

LRESULT CALLBACK NoteMessageBox(int code, WPARAM wParam, LPARAM lParam) {
    tw3::win32::AtCallbackEdge([&] {
        if (code != HCBT_CREATEWND || !gBoxesOpening) return;
        const HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t cls[16] = {};
        GetClassNameW(window, cls, 16);
        if (lstrcmpW(cls, L"#32770") == 0) gBoxesOpening->push_back(window);
    });
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
} // namespace

int MainWindow::RunMessageBox(const std::wstring& text, UINT style) {
    EnterModal();
    std::vector<HWND>* outer = gBoxesOpening;
    gBoxesOpening = &openBoxes_;
    const size_t mark = openBoxes_.size();
    tw3::win32::UniqueHook watch(SetWindowsHookExW(WH_CBT, NoteMessageBox, nullptr, GetCurrentThreadId()));
    const int answer = MessageBoxW(Handle(), text.c_str(), kTitle, style);
    watch.Reset();
    gBoxesOpening = outer;
    openBoxes_.resize(mark);
    --modalDepth_; // the caller carries on first; a pending exit runs when it is back in the loop
    return answer;
}

void MainWindow::ShowMessage(std::u16string_view text) { RunMessageBox(Wide(text), MB_OK | MB_ICONINFORMATION); }

bool MainWindow::AskYesNo(std::u16string_view text) {
    return RunMessageBox(Wide(text), MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
}

void MainWindow::ShowTopMostMessage(std::u16string_view text) noexcept {
    // On the HID library's thread, which may wait here; the window thread is never asked.
    MessageBoxW(nullptr, Wide(text).c_str(), kTitle, MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
}

void MainWindow::ApplyRuntimeProfile(const EditingProfile& profile, const std::vector<uint8_t>* textPool) {
    engine::Engine* e = lifecycle_ ? lifecycle_->GetEngine() : nullptr;
    if (!e) return;
    engine::EditingProfileView view;
    view.block = profile.Block();
    view.macros = profile.Macros().data();
    view.macroCount = profile.MacroCount();
    view.pool = textPool ? textPool->data() : nullptr;
    view.poolBytes = static_cast<uint32_t>(textPool ? textPool->size() : profile.TextBytes());
    e->ApplyRuntimeProfile(view);
}

bool MainWindow::IsPlaying() {
    engine::Engine* e = lifecycle_ ? lifecycle_->GetEngine() : nullptr;
    return e && e->Player().IsPlaying();
}

void MainWindow::StopMacros() {
    if (engine::Engine* e = lifecycle_ ? lifecycle_->GetEngine() : nullptr) e->Player().Stop();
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
    lockThread_ = std::thread([this] { LockIndicatorMain(); });
}

void MainWindow::LockIndicatorMain() {
    const struct { int vk, id; } locks[] = {{VK_NUMLOCK, kNum}, {VK_CAPITAL, kCaps}, {VK_SCROLL, kScroll}};
    bool seen[3] = {};
    std::unique_lock lock(lockMutex_);
    while (!lockWake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return lockStop_; })) {
        for (int i = 0; i < 3; ++i) {
            const bool on = (GetKeyState(locks[i].vk) & 1) != 0;
            if (on == seen[i]) continue;
            seen[i] = on;
            SkinButton* b = Button(locks[i].id);
            if (!b) continue;
            b->SetPictures(on ? LooksOf(S2, S2, S2, S2, S1) : LooksOf(S1, S1, S1, S1, S2));
            b->Redraw();
        }
    }
}

void MainWindow::StopLockIndicator() {
    {
        std::lock_guard lock(lockMutex_);
        lockStop_ = true;
    }
    lockWake_.notify_all();
    if (lockThread_.joinable()) lockThread_.join();
}

void MainWindow::OnDeferredInit() {
    if (tray_.Create(Handle(), kTrayCallback, kTrayTip, smallIcon_.Get(), kTrayId))
        tray_.SetClickCommand(kCmdProfileMenu);
    rebuildProfileMenu(following_.Settings(), *this, true);
    if (engine::Engine* e = lifecycle_->GetEngine()) e->SetReady(true);
    ShowWindow(Handle(), SW_HIDE);
    ready_ = true;
    following_.Start(Handle());
}

void MainTrayIcon::OnMenuBuilt(win32::BcMenu& menu) {
    menu.AppendSeparator();
    menu.AppendItem(kCmdPauseFollowing, kPauseFollowing, window_.following_.Paused());
}

void MainTrayIcon::OnMenuLoop(bool entering) {
    if (entering) window_.EnterModal();
    else window_.LeaveModal();
}

void MainWindow::LeaveModal() {
    --modalDepth_;
    if (exitPending_ && modalDepth_ == 0) RunShutdown();
}

void MainWindow::RemoveTrayIcon() noexcept { tray_.Delete(); }

void MainWindow::SetTrayIcon(TrayIconChoice::Mode mode, int id) {
    if (const int show = trayChoice_.Show(mode, id)) tray_.SetIcon(show);
}

void MainWindow::ShowProfileMenu() {
    POINT at{};
    GetCursorPos(&at);
    EnterModal();
    profileMenu_.Track(Handle(), at, TPM_LEFTBUTTON);
    LeaveModal();
}

void MainWindow::OpenWindow() {
    if (shuttingDown_) return;
    LONG_PTR ex = GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE, (ex & ~WS_EX_TOOLWINDOW) | WS_EX_APPWINDOW);
    ShowWindow(Handle(), SW_SHOWNORMAL);
    SetForegroundWindow(Handle());
}

void MainWindow::ShowAbout() {
    if (about_ || shuttingDown_) return;
    aboutOwner_ = std::make_unique<AboutBox>(Handle(), [this] { about_ = nullptr; });
    about_ = aboutOwner_.get();
    if (!about_->Create()) {
        about_ = nullptr;
        return;
    }
    ShowWindow(about_->Handle(), SW_SHOW);
}

void MainWindow::CloseDialogs() noexcept {
    keyDialog_.CloseForShutdown();
    if (about_ && about_->Handle()) DestroyWindow(about_->Handle());
    about_ = nullptr;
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

void MainWindow::EndInstaller() noexcept {
    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 40) return;
    const std::wstring folder = std::wstring(system) + L"\\";
    const std::wstring cmd = folder + L"cmd.exe";
    const std::wstring parameters = L"/c \"\"" + folder + L"taskkill.exe\" /f /im Instavel.exe\"";
    ShellExecuteW(nullptr, L"open", cmd.c_str(), parameters.c_str(), nullptr, SW_HIDE);
}

void MainWindow::FreeEditingProfile() noexcept {
    std::lock_guard lock(editing_.Lock());
    editing_.Unload();
}

void MainWindow::ShowHelp() { win32::ShowHelp(Handle()); }

void MainWindow::OpenAddress(const std::wstring& address) {
    const auto done =
        reinterpret_cast<INT_PTR>(ShellExecuteW(Handle(), L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (done > 32) return;
    wchar_t value[MAX_PATH * 2] = {};
    LONG size = sizeof(value);
    if (RegQueryValueW(HKEY_CLASSES_ROOT, L".htm", value, &size) != ERROR_SUCCESS) return;
    const std::wstring key = std::wstring(value) + L"\\shell\\open\\command";
    size = sizeof(value);
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) return;
    std::wstring line = BrowserCommandLine(value, address);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

void MainWindow::Apply() {
    ProfileContext ctx = Context();
    EnterModal(); // the playing-macro question may run a message box
    if (applyEditingProfile(ctx) && !exitPending_) RefreshBindingTips();
    LeaveModal();
}

void MainWindow::Exit() {
    if (shuttingDown_ || exitPending_) return;
    ShowWindow(Handle(), SW_HIDE);
    if (modalDepth_ > 0) {
        // A menu or message box of ours runs inside this call's stack: close it and shut down
        // once it has returned, so no code resumes on freed profile data.
        exitPending_ = true;
        EndMenu();
        CloseMessageBoxes();
        return;
    }
    RunShutdown();
}

void MainWindow::CloseMessageBoxes() noexcept {
    for (HWND box : openBoxes_)
        if (IsWindow(box)) EndDialog(box, IDCANCEL); // the refusing answer: a question counts as No
}

void MainWindow::EndSession() {
    if (shuttingDown_) return;
    ShowWindow(Handle(), SW_HIDE);
    if (modalDepth_ == 0) {
        RunShutdown();
        return;
    }
    // A menu or message box of ours is on the stack: it closes and the shutdown follows once it
    // has returned, but the session may end as soon as this message is answered. What must not
    // outlive the session goes now: the macros, the key table and the bank report.
    exitPending_ = true;
    EndMenu();
    CloseMessageBoxes();
    if (engine::Engine* e = lifecycle_ ? lifecycle_->GetEngine() : nullptr) {
        e->Player().Stop();
        e->ClearDriverKeyTable(engine::Engine::kEndWaitMs);
        e->MacroKeys().EndRequests();
    }
}

void MainWindow::RunShutdown() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    faultArmed_.store(false);
    exitPending_ = false;
    // The lock indicator redraws buttons: it ends before anything it touches.
    StopLockIndicator();
    following_.Stop();
    KillTimer(Handle(), kFollowRetryTimer);
    KillTimer(Handle(), kRestoreRetryTimer);
    if (lifecycle_) lifecycle_->Shutdown();
    End(IDCANCEL);
}

void MainWindow::OnOK() {
    Apply();
    ShowWindow(Handle(), SW_HIDE);
}

void MainWindow::OnCancel() { ShowWindow(Handle(), SW_HIDE); }

bool MainWindow::OnCommand(int id, int code, HWND) {
    if (id >= kProfileMenuBuiltIn && id <= kProfileMenuLast) {
        if (shuttingDown_) return true;
        ProfileContext ctx = Context();
        EnterModal();
        switchProfile(ctx, *this, id);
        LeaveModal();
        return true;
    }
    switch (id) {
    case kCmdOpen: OpenWindow(); return true;
    case kCmdAbout: ShowAbout(); return true;
    case kCmdExit: Exit(); return true;
    case kCmdStopMacro: StopMacros(); return true;
    case kCmdPauseFollowing:
        if (!shuttingDown_) following_.SetPaused(!following_.Paused());
        return true;
    default: break;
    }
    if (code != BN_CLICKED) return false;
    if (const auto slot = BindingSlotOfControl(id, BankB())) {
        if (!shuttingDown_)
            keyDialog_.Run(Handle(), id, *slot, {Button(id), LooksOf(S2, S2, S3, S1, S2), LooksOf(S1, S2, S3, S1, S4)},
                           [this] { ShowHelp(); });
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
    case kLink: OpenAddress(Wide(kMakerWebAddress)); return true;
    case kFlipLeft:
    case kFlipRight:
        toggleFlip(settings_);
        ApplyFlipView();
        PlaceArrow(true);
        PlaceArrow(false);
        return true;
    case kCmdProfileMenu: ShowProfileMenu(); return true;
    case kMacroEditor:
        if (shuttingDown_ || macroEditor_) return true;
        macroEditor_ = std::make_unique<MacroEditorDialog>(Handle(), editing_, following_.Settings(),
                                                           static_cast<WindowPort&>(*this), [this] { ShowHelp(); });
        macroEditor_->RunModal();
        macroEditor_.reset();
        return true;
    case kProfile:
        if (!manager_ && !shuttingDown_) {
            manager_ = std::make_unique<ProfileManagerDialog>(Handle(), Context(), [this] { ShowHelp(); });
            manager_->RunModal();
            manager_.reset();
            following_.LinksChanged();
            following_.Retry();
        }
        return true;
    default: return true; // AB and 1008 do nothing yet
    }
}

bool MainWindow::PreTranslateMessage(MSG& message) {
    if (message.message == WM_TIMECHANGE && message.hwnd == Handle()) {
        if (engine::Engine* e = lifecycle_ ? lifecycle_->GetEngine() : nullptr) e->OnTimeChange();
        Apply();
        return true;
    }
    return SkinDialog::PreTranslateMessage(message);
}

INT_PTR MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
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
        if (wParam == kTagBank && !shuttingDown_) {
            const bool bankB = BankB();
            {
                std::lock_guard lock(editing_.Lock());
                RemarkMacroKeys();
            }
            if (SkinButton* ab = Button(kBank)) {
                ab->SetPictures(bankB ? LooksOf(S2, S2, S2, S2, S1) : LooksOf(S1, S1, S1, S1, S2));
                ab->Redraw();
            }
            for (int i = 0; i < kMacroButtonCount; ++i) {
                wchar_t caption[4] = {bankB ? L'B' : L'A', static_cast<wchar_t>(L'1' + i), 0};
                SetWindowTextW(Item(kMacroButtonFirst + i), caption);
            }
        }
        return TRUE;
    case kMsgTrayState:
        if (wParam == kTagTray && !shuttingDown_) {
            const auto state = static_cast<engine::TrayState>(lParam);
            if (state == engine::TrayState::Playing) SetTrayIcon(TrayIconChoice::Mode::Playing, 0);
            else if (state == engine::TrayState::Attached) SetTrayIcon(TrayIconChoice::Mode::Remember, kIconAttached);
            else SetTrayIcon(TrayIconChoice::Mode::Remember, kIconApp);
            if (state != engine::TrayState::Playing) following_.Retry();
        }
        return TRUE;
    case WM_QUERYENDSESSION:
        SetWindowLongPtrW(Handle(), DWLP_MSGRESULT, TRUE); // the session may end: we end with it
        return TRUE;
    case WM_ENDSESSION:
        if (wParam) EndSession();
        SetWindowLongPtrW(Handle(), DWLP_MSGRESULT, 0);
        return TRUE;
#ifdef TW3_FAULT_TRIGGER
    case kMsgTestFault:
        if (wParam == kTagTestFault && testFaults_) {
            if (lParam == 1) std::thread(FaultNow).detach();
            else FaultNow();
        }
        return TRUE;
#endif
    case kMsgTrayQuery: {
        if (wParam != kTagTray) return TRUE;
        LONG_PTR answer = 0;
        if (tray_.Shown() && lParam == kTrayQueryIcon) answer = trayChoice_.Current();
        else if (tray_.Shown() && lParam == kTrayQueryTip) answer = GlobalAddAtomW(tray_.Tip());
        SetWindowLongPtrW(Handle(), DWLP_MSGRESULT, answer);
        return TRUE;
    }
    case WM_TIMER:
        if (wParam == kFollowRetryTimer) {
            KillTimer(Handle(), kFollowRetryTimer);
            following_.Retry();
            return TRUE;
        }
        if (wParam == kRestoreRetryTimer) {
            // Until the table is back with the driver or the session changed again.
            if (shuttingDown_ || !lifecycle_ || lifecycle_->RetryRestore()) KillTimer(Handle(), kRestoreRetryTimer);
            return TRUE;
        }
        if (following_.OnTimer(wParam)) return TRUE;
        break;
    case WM_WTSSESSION_CHANGE:
        if (lifecycle_ && !shuttingDown_ && !lifecycle_->OnSessionChange(static_cast<uint32_t>(wParam)) &&
            lifecycle_->RestorePending())
            SetTimer(Handle(), kRestoreRetryTimer, 100, nullptr);
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == 0x10) return ShowAbout(), TRUE;
        break;
    case WM_QUERYDRAGICON: return reinterpret_cast<INT_PTR>(icon_.Get()); // answered directly, not in DWLP_MSGRESULT
    case WM_PAINT:
        if (IsIconic(Handle())) {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(Handle(), &ps);
            RECT client;
            GetClientRect(Handle(), &client);
            DrawIcon(dc, (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2,
                     (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2, icon_.Get());
            EndPaint(Handle(), &ps);
            return TRUE;
        }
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
