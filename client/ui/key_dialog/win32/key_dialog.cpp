#include "client/ui/key_dialog/win32/key_dialog.h"

#include <uxtheme.h>

#include <string>

#include "client/ui/model/window_texts.h"
#include "client/ui/win32/file_dialog.h"
#include "client/ui/win32/prompts.h"
#include "client/ui/win32/skin_dialog.h"
#include "common/utf16.h"

namespace tw3::ui {

namespace {

constexpr UINT kTemplate = 132;
constexpr wchar_t kSection[] = L"BUTTONINFO";
const wchar_t* const kBoxTitle = AsWide(text::kClientTitle);
const wchar_t* const kTitle = AsWide(text::kKeyDialogTitle);
constexpr COLORREF kRadioText = RGB(228, 228, 228);
constexpr std::array<std::wstring_view, 4> kSheetFiles = {L"Skins\\Key_Status1.jpg", L"Skins\\Key_Status2.jpg",
                                                          L"Skins\\Key_Status3.jpg", L"Skins\\Key_Status4.jpg"};
constexpr const wchar_t* kRadioKeys[7] = {L"FUNC_SEL_1", L"FUNC_SEL_2", L"FUNC_SEL_3", L"FUNC_SEL_4",
                                          L"FUNC_SEL_5", L"FUNC_SEL_6", L"FUNC_SEL_7"};
constexpr struct {
    int id;
    const wchar_t* key;
} kPlaced[] = {{kTargetList, L"FUNC_EXTRA_1"},
               {kProgramPath, L"FUNC_EXTRA_2"},
               {kMacroList, L"FUNC_EXTRA_3"},
               {kTextBlock, L"FUNC_EXTRA_4"}};

int KindOfRadio(int id) {
    for (size_t k = 0; k < kKindRadios.size(); ++k)
        if (kKindRadios[k] == id) return static_cast<int>(k);
    return -1;
}

BOOL CALLBACK CloseOwned(HWND window, LPARAM owner) {
    if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner)) PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace

class KeyAssignmentDialog::ButtonLook final : public KeyButtonPort {
public:
    void ShowEditing() noexcept override { Show(key.editing); }
    void ShowUsual() noexcept override { Show(key.usual); }
    void SetAssigned(bool marked) noexcept override {
        if (key.button) key.button->SetMarked(marked, false); // drawn with the usual pictures at the close
    }
    KeyButton key;

private:
    void Show(const win32::SheetLooks& looks) noexcept {
        if (!key.button) return;
        try {
            key.button->SetPictures(looks);
            key.button->Redraw();
        } catch (...) {
            // The look stays as it was; the binding is what matters.
        }
    }
};

class KeyAssignmentDialog::DialogWindow final : public win32::SkinDialog {
public:
    DialogWindow(HWND parent, KeyAssignmentDialog& owner, int control, int index)
        : SkinDialog(kTemplate, parent, win32::ProgramFile(L"Skins\\Key.ini").value_or(L""),
                     win32::MissingSkin::Refuse),
          owner_(owner), model_(owner.model_), control_(control), index_(index) {
        SetShowWhenIdle(true);
    }

    void CloseForShutdown() noexcept {
        closing_ = true;
        // A message box or file dialog of ours runs its own loop inside this dialog's: it goes first.
        EnumThreadWindows(GetCurrentThreadId(), CloseOwned, reinterpret_cast<LPARAM>(Handle()));
        model_.Close();
        End(IDCANCEL);
    }

private:
    BOOL OnInitDialog() override {
        if (!SkinDialog::OnInitDialog()) return FALSE;
        SetWindowTextW(Handle(), kTitle);
        for (const auto& s : Skinned()) s.button.Subclass(Item(s.id));
        // A themed radio button ignores the text colour its parent gives it.
        for (const int radio : kKindRadios) SetWindowTheme(Item(radio), L"", L"");
        if (!LayOut()) {
            Refuse();
            return FALSE;
        }

        owner_.prompts_.SetOwner(Handle());
        model_.Open(index_, control_, owner_.buttonLook_.get());
        syncing_ = true;
        for (const auto& name : model_.TargetNames())
            SendMessageW(Item(kTargetList), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWString(name).c_str()));
        for (const auto& name : model_.MacroNames())
            SendMessageW(Item(kMacroList), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWString(name).c_str()));
        SetWindowTextW(Item(kProgramPath), ToWString(model_.ProgramPath()).c_str());
        // A text block may be longer than an edit box takes by default: typing must not be cut there.
        SendMessageW(Item(kTextBlock), EM_SETLIMITTEXT, 0, 0);
        SetWindowTextW(Item(kTextBlock), ToWString(model_.Text()).c_str());
        syncing_ = false;
        Show();
        Place();
        return TRUE;
    }

    struct SkinnedButton {
        win32::SkinButton& button;
        int id;
        const wchar_t* key;
    };
    std::array<SkinnedButton, 3> Skinned() {
        return {{{ok_, IDOK, L"CONTROL_OK"},
                 {cancel_, IDCANCEL, L"CONTROL_CANCEL"},
                 {browse_, kBrowse, L"FUNC_EXTRA_2_2"}}};
    }

    // The sheets and the controls' places of the dialog's scale; false when a sheet cannot be made.
    bool LayOut() {
        if (!owner_.sheets_.Draw(*this, kSheetFiles)) return false;
        const win32::SheetLooks looks = owner_.sheets_.Looks(0, 1, 2, 3, 0);
        for (const auto& s : Skinned()) win32::ReadButtonRect(s.button, Ini(), kSection, s.key, looks);
        for (const auto& p : kPlaced) win32::PlaceControl(Item(p.id), Ini(), kSection, p.key);
        for (size_t k = 0; k < kKindRadios.size(); ++k)
            win32::PlaceControl(Item(kKindRadios[k]), Ini(), kSection, kRadioKeys[k]);
        return true;
    }

    bool OnScaleChanged() override { return LayOut(); }

    // The model's state on the controls; the notifications this causes are not edits.
    void Show() {
        syncing_ = true;
        for (size_t k = 0; k < kKindRadios.size(); ++k)
            SendMessageW(Item(kKindRadios[k]), BM_SETCHECK,
                         model_.Kind() == static_cast<int>(k) ? BST_CHECKED : BST_UNCHECKED, 0);
        const Companions on = model_.Enabled();
        EnableWindow(Item(kTargetList), on.targetList);
        EnableWindow(Item(kProgramPath), on.programPath);
        EnableWindow(Item(kBrowse), on.browse);
        EnableWindow(Item(kMacroList), on.macroList);
        EnableWindow(Item(kTextBlock), on.textBlock);
        SendMessageW(Item(kTargetList), CB_SETCURSEL, static_cast<WPARAM>(model_.TargetPosition()), 0);
        SendMessageW(Item(kMacroList), CB_SETCURSEL, static_cast<WPARAM>(model_.MacroIndex()), 0);
        EnableWindow(Item(kKeyDialogApply), model_.Dirty());
        syncing_ = false;
    }

    void Place() {
        RECT key{};
        const HWND button = owner_.buttonLook_->key.button ? owner_.buttonLook_->key.button->Handle() : nullptr;
        GetWindowRect(button ? button : GetParent(Handle()), &key);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!GetMonitorInfoW(MonitorFromRect(&key, MONITOR_DEFAULTTONEAREST), &monitor)) return;
        const RECT& w = monitor.rcWork;
        const SIZE size = BackgroundSize();
        const ScreenPoint at = PlaceKeyDialog({key.left, key.top, key.right, key.bottom}, size.cx, size.cy,
                                              {w.left, w.top, w.right, w.bottom});
        SetWindowPos(Handle(), HWND_NOTOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }

    std::u16string TextOf(int id) {
        const HWND control = Item(id);
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
        return std::u16string(text.begin(), text.end());
    }

    void Browse() {
        const std::optional<std::wstring> chosen =
            win32::AskFilePath({win32::FileRequest::Kind::Open, Handle(), ToWString(kBrowseFilter),
                                ToWString(kBrowseFileName), L"", ToWString(kBrowseExtension), 0});
        if (closing_ || !chosen) return;
        model_.Browsed(FromWString(*chosen));
        syncing_ = true;
        SetWindowTextW(Item(kProgramPath), ToWString(model_.ProgramPath()).c_str());
        syncing_ = false;
        Show();
    }

    bool OnCommand(int id, int code, HWND) override {
        if (closing_) return true; // the shutdown has closed it
        if (const int kind = KindOfRadio(id); kind >= 0) {
            if (code == BN_CLICKED) model_.SelectKind(kind);
            Show();
            return true;
        }
        switch (id) {
        case kTargetList:
        case kMacroList:
            if (code == CBN_SELCHANGE && !syncing_) {
                const int selected = static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0));
                id == kTargetList ? model_.ChooseTarget(selected) : model_.ChooseMacro(selected);
                Show();
            }
            return true;
        case kProgramPath:
        case kTextBlock:
            if (code == EN_CHANGE && !syncing_) {
                id == kProgramPath ? model_.EditProgramPath(TextOf(id)) : model_.EditText(TextOf(id));
                Show();
            }
            return true;
        case kBrowse:
            if (code == BN_CLICKED) Browse();
            return true;
        case kKeyDialogApply:
            if (code == BN_CLICKED) model_.Apply(), Show();
            return true;
        default: return false;
        }
    }

    void OnOK() override {
        if (closing_) return;
        if (model_.Ok()) End(IDOK);
        else Show();
    }

    void OnCancel() override {
        model_.Close();
        End(IDCANCEL);
    }

    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_CTLCOLORSTATIC: {
            const auto control = reinterpret_cast<HWND>(lParam);
            if (KindOfRadio(GetDlgCtrlID(control)) >= 0)
                return reinterpret_cast<INT_PTR>(SeeThrough(control, reinterpret_cast<HDC>(wParam), kRadioText));
            break;
        }
        default: break;
        }
        return SkinDialog::HandleMessage(message, wParam, lParam);
    }

    KeyAssignmentDialog& owner_;
    KeyAssignmentModel& model_;
    int control_, index_;
    win32::SkinButton ok_, cancel_, browse_;
    bool syncing_ = false;
    bool closing_ = false;
};

KeyAssignmentDialog::KeyAssignmentDialog(EditingProfile& profile, SettingsStore& settings, WindowPort& window)
    : buttonLook_(std::make_unique<ButtonLook>()), model_(KeyAssignmentContext{profile, settings, window, prompts_}) {}

KeyAssignmentDialog::~KeyAssignmentDialog() = default;

void KeyAssignmentDialog::Run(HWND parent, int control, int index, const KeyButton& button) {
    if (window_ || IsOpen()) return;
    buttonLook_->key = button;
    DialogWindow window(parent, *this, control, index);
    window_ = &window;
    window.RunModal();
    window_ = nullptr;
    model_.Close(); // a dialog that was refused, or ended some other way, is not left counted open
    prompts_.SetOwner(nullptr);
    buttonLook_->key = {};
}

void KeyAssignmentDialog::CloseForShutdown() noexcept {
    if (window_) window_->CloseForShutdown();
    else model_.Close();
}

} // namespace tw3::ui
