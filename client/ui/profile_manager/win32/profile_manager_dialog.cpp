#include "client/ui/profile_manager/win32/profile_manager_dialog.h"

#include <array>
#include <commdlg.h>
#include <shlobj.h>
#include <string>

#include "client/ui/model/window_texts.h"
#include "client/ui/profile_manager/profile_manager_controls.h"
#include "client/ui/win32/file_dialog.h"
#include "client/ui/win32/sheet_set.h"
#include "common/utf16.h"

namespace tw3::ui {
namespace {

using namespace profile_manager;

constexpr wchar_t kSection[] = L"BUTTONINFO";
const wchar_t* const kTitle = AsWide(text::kManagerTitle);
// The file dialogs' filter, written as the suite always has, '|' standing for the separators.
constexpr wchar_t kFilter[] = L"(*.tw3)|*.tw3|(*.*)|*.*||";
constexpr wchar_t kDefaultExtension[] = L"tw3";

// Decoded the first time the manager opens and kept for the rest of the run.
win32::SheetSet<4>& Sheets() {
    static win32::SheetSet<4> sheets;
    return sheets;
}

// The common file dialog over profile files, opened in FOLDER with PROPOSED in its name box; the
// path chosen, or nothing when the user cancelled.
std::optional<Path> AskProfilePath(HWND owner, win32::FileRequest::Kind kind, const Path& folder,
                                   std::u16string_view proposed) {
    win32::FileRequest request{kind, owner, kFilter, ToWString(proposed), ToWString(folder), kDefaultExtension, 0};
    // The question about an existing file is the manager's own, asked about the ".tw3" name it
    // will write (the dialog would ask about the name as typed).
    if (kind == win32::FileRequest::Kind::Save) request.flags = OFN_PATHMUSTEXIST;
    const std::optional<std::wstring> chosen = win32::AskFilePath(request);
    if (!chosen) return std::nullopt;
    return FromWString(*chosen);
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

ProfileManagerDialog::ProfileManagerDialog(HWND parent, ProfileContext ctx)
    : SkinDialog(kProfileManagerDialog, parent, win32::ProgramFile(L"Skins\\Profile.ini").value_or(L""),
                 win32::MissingSkin::Refuse),
      prompts_(ctx.prompts, *this),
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
    if (!OnScaleChanged()) { // its sheets cannot be made: the manager does not open
        Refuse();
        return FALSE;
    }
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
    if (!Sheets().Draw(*this, {L"Skins\\Profile_Status1.jpg", L"Skins\\Profile_Status2.jpg",
                               L"Skins\\Profile_Status3.jpg", L"Skins\\Profile_Status4.jpg"}))
        return false;
    const win32::SheetLooks looks = Sheets().Looks(0, 1, 2, 3, 0);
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

void ProfileManagerDialog::SetApplyEnabled(bool enabled) {
    if (const HWND apply = Item(kApply)) EnableWindow(apply, enabled ? TRUE : FALSE);
}

std::optional<Path> ProfileManagerDialog::DocumentsFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return std::nullopt;
    return FromWString(folder);
}

bool ProfileManagerDialog::EnsureFolder(const Path& folder) {
    const std::wstring wide = ToWString(folder);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<Path> ProfileManagerDialog::AskSavePath(const Path& folder, const std::u16string& name) {
    return AskProfilePath(Handle(), win32::FileRequest::Kind::Save, folder, name);
}

std::optional<Path> ProfileManagerDialog::AskOpenPath(const Path& folder) {
    return AskProfilePath(Handle(), win32::FileRequest::Kind::Open, folder, u"*.tw3");
}

} // namespace tw3::ui
