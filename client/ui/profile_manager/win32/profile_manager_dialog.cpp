#include "client/ui/profile_manager/win32/profile_manager_dialog.h"

#include <array>
#include <commdlg.h>
#include <shlobj.h>
#include <string>

#include "client/ui/win32/state_sheet.h"

namespace tw3::ui {
namespace {

enum Control : int {
    kList = 1007,
    kLoad = 1008,
    kAdd = 1010,
    kDelete = 1011,
    kApply = 1012,
};

constexpr wchar_t kSection[] = L"BUTTONINFO";
// The window's name (a caption in the template would give the frameless window a title bar).
constexpr wchar_t kTitle[] = L"情景模式管理";
// The file dialogs' filter, written as the suite always has, '|' standing for the separators.
constexpr wchar_t kFilter[] = L"(*.tw3)|*.tw3|(*.*)|*.*||";
constexpr wchar_t kDefaultExtension[] = L"tw3";
constexpr DWORD kPathChars = 4096;

// Decoded the first time the manager opens and kept for the rest of the run.
std::array<win32::StateSheet, 4>& Sheets() {
    static std::array<win32::StateSheet, 4> sheets;
    return sheets;
}

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
Path Narrow(std::wstring_view text) { return Path(text.begin(), text.end()); }

std::wstring FilterText() {
    std::wstring filter = kFilter;
    for (wchar_t& c : filter)
        if (c == L'|') c = L'\0';
    return filter;
}

enum class FileDialog { Save, Open };

// The common file dialog over profile files, opened in FOLDER with PROPOSED in its name box; the
// path chosen, or nothing when the user cancelled.
std::optional<Path> AskProfilePath(HWND owner, FileDialog kind, const Path& folder, std::wstring_view proposed) {
    std::wstring file(kPathChars, L'\0');
    proposed.copy(file.data(), std::min<size_t>(proposed.size(), kPathChars - 1));
    const std::wstring initial = Wide(folder);
    const std::wstring filter = FilterText();
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = kPathChars;
    dialog.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
    dialog.lpstrDefExt = kDefaultExtension;
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (kind == FileDialog::Open) {
        if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    } else {
        // The question about an existing file is the manager's own, asked about the ".tw3" name it
        // will write (the dialog would ask about the name as typed).
        dialog.Flags |= OFN_PATHMUSTEXIST;
        if (!GetSaveFileNameW(&dialog)) return std::nullopt;
    }
    return Narrow(file.c_str());
}

} // namespace

class ProfileManagerDialog::Prompts::Disabled {
public:
    explicit Disabled(HWND dialog) : dialog_(dialog), was_(dialog && IsWindowEnabled(dialog)) {
        if (was_) EnableWindow(dialog_, FALSE);
    }
    ~Disabled() {
        if (!was_ || !IsWindow(dialog_)) return;
        EnableWindow(dialog_, TRUE);
        SetActiveWindow(dialog_);
    }
    Disabled(const Disabled&) = delete;
    Disabled& operator=(const Disabled&) = delete;

private:
    HWND dialog_;
    bool was_;
};

void ProfileManagerDialog::Prompts::ShowMessage(std::u16string_view text) {
    Disabled disabled(dialog_.Handle());
    inner_.ShowMessage(text);
}

bool ProfileManagerDialog::Prompts::AskYesNo(std::u16string_view text) {
    Disabled disabled(dialog_.Handle());
    return inner_.AskYesNo(text);
}

ProfileManagerDialog::ProfileManagerDialog(HWND parent, ProfileContext ctx, std::function<void()> showHelp)
    : SkinDialog(kProfileManagerDialog, parent, win32::ProgramFile(L"Skins\\Profile.ini").value_or(L""),
                 win32::MissingSkin::Refuse),
      showHelp_(std::move(showHelp)), prompts_(ctx.prompts, *this),
      model_(list_, ProfileContext{ctx.profile, ctx.files, ctx.settings, ctx.engine, ctx.window, prompts_}, *this) {
    SetShowWhenIdle(true);
}

BOOL ProfileManagerDialog::OnInitDialog() {
    if (!SkinDialog::OnInitDialog()) return FALSE;
    SetWindowTextW(Handle(), kTitle);
    for (const auto& b : Buttons()) b.button.Subclass(Item(b.id));
    list_.SetScale(Scale());
    if (!list_.Subclass(Item(kList))) {
        Refuse();
        return FALSE;
    }
    OnScaleChanged();
    model_.Open();
    return TRUE;
}

std::array<ProfileManagerDialog::SkinnedButton, 6> ProfileManagerDialog::Buttons() {
    return {{{ok_, IDOK, L"CONTROL_OK"},
             {cancel_, IDCANCEL, L"CONTROL_CANCEL"},
             {add_, kAdd, L"FUNC_ADD"},
             {load_, kLoad, L"FUNC_LOAD"},
             {delete_, kDelete, L"FUNC_DELETE"},
             {apply_, kApply, L"CONTROL2_APPLY"}}};
}

// The sheets, the buttons' and the list's places and the list's columns at the dialog's scale.
bool ProfileManagerDialog::OnScaleChanged() {
    auto& sheets = Sheets();
    for (size_t i = 0; i < sheets.size(); ++i) {
        const std::wstring path = SkinFile(L"Skins\\Profile_Status" + std::to_wstring(i + 1) + L".jpg");
        if (!sheets[i].Ready() || sheets[i].Source() != path) sheets[i].Draw(Handle(), path);
    }
    const win32::SheetLooks looks{{&sheets[0], &sheets[1], &sheets[2], &sheets[3], &sheets[0]}};
    for (const auto& b : Buttons()) win32::ReadButtonRect(b.button, Ini(), kSection, b.key, looks);
    win32::PlaceControl(list_.Handle(), Ini(), kSection, L"PROGRAM_LIST");
    list_.SetScale(Scale());
    return true;
}

void ProfileManagerDialog::OnOK() {
    model_.CloseWithOk();
    End(IDOK);
}

void ProfileManagerDialog::OnCancel() {
    model_.CloseWithCancel();
    End(IDCANCEL);
}

void ProfileManagerDialog::CloseWithCancel() noexcept {
    if (!Handle()) return;
    try {
        OnCancel();
    } catch (...) {
        End(IDCANCEL);
    }
}

bool ProfileManagerDialog::OnCommand(int id, int code, HWND) {
    if (code != BN_CLICKED) return false;
    switch (id) {
    case kAdd: model_.Add(); return true;
    case kLoad: model_.Load(); return true;
    case kDelete: model_.Delete(); return true;
    case kApply: model_.Apply(); return true;
    default: return false;
    }
}

INT_PTR ProfileManagerDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HELP) {
        if (showHelp_) showHelp_();
        return TRUE;
    }
    return SkinDialog::HandleMessage(message, wParam, lParam);
}

void ProfileManagerDialog::SetApplyEnabled(bool enabled) {
    if (const HWND apply = Item(kApply)) EnableWindow(apply, enabled ? TRUE : FALSE);
}

std::optional<Path> ProfileManagerDialog::DocumentsFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return std::nullopt;
    return Narrow(folder);
}

bool ProfileManagerDialog::EnsureFolder(const Path& folder) {
    const std::wstring wide = Wide(folder);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<Path> ProfileManagerDialog::AskSavePath(const Path& folder, const std::u16string& name) {
    return AskProfilePath(Handle(), FileDialog::Save, folder, Wide(name));
}

std::optional<Path> ProfileManagerDialog::AskOpenPath(const Path& folder) {
    return AskProfilePath(Handle(), FileDialog::Open, folder, L"*.tw3");
}

} // namespace tw3::ui
