/*
 * Gives the shell a bare file name with the Help folder as working directory, so the page is
 * looked up there.
 */
#include "client/ui/win32/help.h"

#include "client/ui/win32/state_sheet.h"

namespace tw3::ui::win32 {

void ShowHelp(HWND owner) noexcept {
    const std::wstring folder = ProgramFolder() + L"Help\\";
    ShellExecuteW(owner, L"open", L"index.html", nullptr, folder.c_str(), SW_SHOWNORMAL);
}

} // namespace tw3::ui::win32
