// The dialog layer's own private messages and timers, which its controls use on the windows they
// are attached to. A window's own numbers keep clear of these (each window lists its own in its
// folder's messages header).
#pragma once

#include "client/ui/win32/winapi.h"

namespace tw3::ui::win32 {

// Sent to a skin button to apply the changes other threads queued, on its own thread.
inline constexpr UINT kButtonChangeMessage = WM_APP + 0x3A1;
// Set on a tray entry's owner while a single click waits out the double-click time, and while a
// refused add waits to be tried again.
inline constexpr UINT_PTR kTrayClickTimer = 0x7231;
inline constexpr UINT_PTR kTrayRetryTimer = 0x7233;

} // namespace tw3::ui::win32
