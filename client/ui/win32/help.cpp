#include "client/ui/win32/help.h"

#include "client/ui/model/skin_values.h"
#include "client/ui/win32/state_sheet.h"

namespace tw3::ui::win32 {

void ShowHelp(HWND owner) noexcept {
    try {
        // The page by its full path, so the handler can open it whatever its own working folder;
        // the program folder has no closing backslash and is joined here, once.
        const std::wstring program = ProgramFolder();
        if (program.empty()) return;
        const auto folder = JoinSkinPath(program, L"Help");
        const auto page = folder ? JoinSkinPath(*folder, L"index.html") : std::nullopt;
        if (!page) return;
        ShellExecuteW(owner, L"open", page->c_str(), nullptr, folder->c_str(), SW_SHOWNORMAL);
    } catch (...) {
        // Out of memory for a path: no help page, nothing else lost.
    }
}

} // namespace tw3::ui::win32
