// What the client asks of the shell: open an address in the browser, end a running installer.
#pragma once

#include <string>

#include "client/ui/win32/winapi.h"

namespace tw3::ui {

// Opens `address` with the shell; when the shell cannot, starts the command registered for .htm
// files with the address.
void OpenAddress(HWND owner, const std::wstring& address);
// Ends a running Instavel.exe (the system folder's taskkill, started with no window, never through the
// search path).
void EndInstaller() noexcept;

} // namespace tw3::ui
