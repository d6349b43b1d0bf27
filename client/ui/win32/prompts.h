// The suite's message boxes: its own texts under the client's title, Yes and No with No the
// default. A dialog shows them over itself, so closing one gives the focus back to the dialog.
#pragma once

#include <string_view>

#include "client/profiles/profile_ports.h"
#include "client/ui/win32/winapi.h"

namespace tw3::ui::win32 {

inline constexpr UINT kMessageStyle = MB_OK | MB_ICONINFORMATION;
inline constexpr UINT kQuestionStyle = MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION;

// The box's answer (IDOK, IDYES, ...), 0 when it could not be shown.
int ShowBox(HWND owner, std::u16string_view text, UINT style) noexcept;

class BoxPrompts final : public PromptPort {
public:
    explicit BoxPrompts(HWND owner = nullptr) noexcept : owner_(owner) {}
    void SetOwner(HWND owner) noexcept { owner_ = owner; }

    void ShowMessage(std::u16string_view text) override { ShowBox(owner_, text, kMessageStyle); }
    bool AskYesNo(std::u16string_view text) override { return ShowBox(owner_, text, kQuestionStyle) == IDYES; }

private:
    HWND owner_;
};

} // namespace tw3::ui::win32
