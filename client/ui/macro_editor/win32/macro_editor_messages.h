// The macro editor's private messages, posted to itself (no wParam tag: nothing outside the
// process posts to a modal dialog of ours, and they change nothing but the editor's own view).
#pragma once

#include "client/ui/report_list/report_list_messages.h"
#include "client/ui/win32/layer_messages.h"
#include "client/ui/win32/winapi.h"

namespace tw3::ui {

inline constexpr UINT kMsgSync = WM_APP + 0x51;          // show what the model holds, once per batch of edits
inline constexpr UINT kMsgSelection = WM_APP + 0x52;     // the macro list's selection moved
inline constexpr UINT kMsgDropDown = WM_APP + 0x53;      // wParam row, lParam column: open the action list there
inline constexpr UINT kMsgCloseDropDown = WM_APP + 0x54; // wParam 1: the choice is taken

static_assert(kMsgCloseDropDown < kCheckToggledMessage && kMsgCloseDropDown < win32::kButtonChangeMessage);

} // namespace tw3::ui
