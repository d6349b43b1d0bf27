// The report list's private messages, sent to the list's parent (WM_APP + 10000 .. 10002, clear of
// every dialog's own). Portable numbers, so the model and its tests name them too.
#pragma once

namespace tw3::ui {

inline constexpr unsigned kCheckToggledMessage = 0x8000 + 10000; // wParam row, lParam the mouse message
inline constexpr unsigned kSortedMessage = 0x8000 + 10001;       // wParam column, lParam ascending
inline constexpr unsigned kCellEditedMessage = 0x8000 + 10002;   // wParam row, lParam column

} // namespace tw3::ui
