// The display scale a window is drawn at. Windows 10 1607 and later tell each window its monitor's
// DPI (GetDpiForWindow, bound by name: older systems lack it); before that every window takes the
// system DPI (LOGPIXELSY of the screen), which is also what Wine reports.
#pragma once

#include "client/ui/win32/winapi.h"

namespace tw3::ui::win32 {

// The DPI of the monitor `window` is on, or the system DPI where the system cannot tell (or for no
// window at all).
int DpiOfWindow(HWND window) noexcept;

// The painted scale (percent) nearest to DpiOfWindow.
int ScaleOfWindow(HWND window) noexcept;

// The DPI a WM_DPICHANGED carries (both halves of wParam are the new DPI).
inline int DpiOfChange(WPARAM wParam) noexcept { return static_cast<int>(HIWORD(wParam)); }

// Keeps the dialog manager of Windows 10 1703 and later from resizing `dialog` and relaying out and
// refonting its controls on a DPI change: the skin places every control at each scale itself, and a
// second, proportional layout on top would move them off their pictures.
void KeepDialogScalingOurs(HWND dialog) noexcept;

} // namespace tw3::ui::win32
