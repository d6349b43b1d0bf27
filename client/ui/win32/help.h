// The help page: "index.html" in the Help folder beside the program, opened with the shell's
// "open" verb. Every dialog of ours opens it on F1 (WM_HELP).
#pragma once

#include "client/ui/win32/winapi.h"

namespace tw3::ui::win32 {

void ShowHelp(HWND owner) noexcept;

} // namespace tw3::ui::win32
