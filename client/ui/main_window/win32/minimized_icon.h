// The main window minimised to a button: its icon painted in the middle of what is left of it.
#pragma once

#include "client/ui/win32/winapi.h"

namespace tw3::ui {

// Paints `icon` for a minimised `window`; false (nothing done) when the window is not minimised.
bool PaintMinimized(HWND window, HICON icon) noexcept;

} // namespace tw3::ui
