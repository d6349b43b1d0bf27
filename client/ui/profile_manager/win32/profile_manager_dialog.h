// The profile manager (dialog 131), skinned from Profile.ini: a thin view that hands its list,
// buttons and file dialogs to ProfileManagerModel. The main window creates it for each opening
// and answers the quick switch's questions about it through it.
#pragma once

#include <array>
#include <functional>

#include "client/ui/profile_manager/profile_manager_model.h"
#include "client/ui/report_list/win32/report_list.h"
#include "client/ui/win32/skin_button.h"
#include "client/ui/win32/skin_dialog.h"

namespace tw3::ui {

inline constexpr UINT kProfileManagerDialog = 131;

class ProfileManagerDialog final : public win32::SkinDialog, private ManagerUi {
public:
    ProfileManagerDialog(HWND parent, ProfileContext ctx);

    ProfileManagerModel& Model() noexcept { return model_; }
    // The client's shutdown: closes an open manager as Cancel does.
    void CloseWithCancel() noexcept;

private:
    BOOL OnInitDialog() override;
    bool OnScaleChanged() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int code, HWND control) override;

    // ManagerUi
    void SetApplyEnabled(bool enabled) override;
    std::optional<Path> DocumentsFolder() override;
    bool EnsureFolder(const Path& folder) override;
    std::optional<Path> AskSavePath(const Path& folder, const std::u16string& name) override;
    std::optional<Path> AskOpenPath(const Path& folder) override;

    // The client's prompts with the manager disabled meanwhile: the boxes belong to the main
    // window, and a click in the manager behind one must not start a second Add or Apply.
    class Prompts final : public PromptPort {
    public:
        Prompts(PromptPort& inner, ProfileManagerDialog& dialog) : inner_(inner), dialog_(dialog) {}
        void ShowMessage(std::u16string_view text) override;
        bool AskYesNo(std::u16string_view text) override;

    private:
        class Disabled;
        PromptPort& inner_;
        ProfileManagerDialog& dialog_;
    };

    struct SkinnedButton {
        win32::SkinButton& button;
        int id;
        const wchar_t* key;
    };
    std::array<SkinnedButton, 6> Buttons();

    Prompts prompts_;
    win32::ReportList list_;
    win32::SkinButton ok_, cancel_, add_, load_, delete_, apply_;
    ProfileManagerModel model_;
};

} // namespace tw3::ui
