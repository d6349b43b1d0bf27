// The main window's private messages and timers, in one place. A message's wParam carries its tag;
// any other wParam is ignored, so a stray message from another program changes nothing. The
// numbers are shared with the tests (tests/wine/client_numbers.py repeats them and a host test
// compares the two) and with a second start of the client (kill, open).
#pragma once

#include <iterator>

#include "client/ui/win32/layer_messages.h"
#include "client/ui/win32/winapi.h"

namespace tw3::ui {

// Sent by a second start: "/Kill" ends the client, a plain start opens its window.
inline constexpr UINT kMsgKill = 0x4D4B;
inline constexpr WPARAM kTagKill = 0x4C4C494B;
inline constexpr UINT kMsgOpen = 0x5350;
inline constexpr WPARAM kTagOpen = 0x4F50454E;
// Posted to itself once the start-up order is done.
inline constexpr UINT kMsgDeferredInit = 0x4D4E;
inline constexpr WPARAM kTagInit = 0x494E4954;
// The engine's reports, posted from its threads: the macro keys' bank (lParam 1: bank B) and the
// tray's state (lParam an engine::TrayState).
inline constexpr UINT kMsgMacroBank = 0x5045;
inline constexpr WPARAM kTagBank = 0x004C4544;
inline constexpr UINT kMsgTrayState = WM_APP + 0x31;
inline constexpr WPARAM kTagTray = 0x54524159;
// Asks what the tray shows now, for the tests' probe; it changes nothing of ours. lParam 0: the
// icon resource (the answer). lParam 1: the tip, as a global atom that the asker reads with
// GlobalGetAtomNameW and deletes (an answer is a number, and the text must cross processes).
// Either is 0 while the tray has no entry. Tagged with kTagTray.
inline constexpr UINT kMsgTrayQuery = WM_APP + 0x32;
inline constexpr LPARAM kTrayQueryIcon = 0;
inline constexpr LPARAM kTrayQueryTip = 1;
// Makes the client fault, for the tests of its last-chance handler: lParam 1 in a thread of its
// own, else on the window's thread. Only in the test build of the client (TW3_FAULT_TRIGGER), and
// there only with TW3_TEST_FAULT set in the environment.
inline constexpr UINT kMsgTestFault = WM_APP + 0x33;
inline constexpr WPARAM kTagTestFault = 0x46414C54;
// Posted to itself when the system's time changed, so that a change seen twice (sent to the
// window and posted to it) is acted on once, from whichever loop runs.
inline constexpr UINT kMsgTimeChanged = WM_APP + 0x34;
inline constexpr WPARAM kTagTimeChanged = 0x54494D45;
// The link moved between the filter driver and the keyboard hook: the tray tip says so. Posted.
inline constexpr UINT kMsgDriverMode = WM_APP + 0x35;
inline constexpr WPARAM kTagDriverMode = 0x4D4F4445;

// The tray entry's callback message and id.
inline constexpr UINT kTrayCallback = 1725;
inline constexpr UINT kTrayId = 140;
// The window's user data, by which a second start finds it among the first one's windows.
inline constexpr LONG_PTR kMainWindowTag = 0x4D41494E;

// The timers on the main window; each has its own number.
// The tray entry's: a single click waits out the double-click time; a refused add is tried again.
inline constexpr UINT_PTR kTrayClickTimer = win32::kTrayClickTimer;
inline constexpr UINT_PTR kTrayRetryTimer = win32::kTrayRetryTimer;
inline constexpr UINT_PTR kFollowRetryTimer = 0x7232;    // a profile switch held off by a menu or box of ours
inline constexpr UINT_PTR kForegroundPollTimer = 0x4667; // the program in front, where no event comes
inline constexpr UINT_PTR kRestoreRetryTimer = 0x7234;   // an unlock that found the engine busy
inline constexpr UINT_PTR kTimeChangeTimer = 0x7235;     // a time change's Apply held off by a dialog or box
constexpr bool TimersDiffer() noexcept {
    const UINT_PTR timers[] = {kTrayClickTimer,      kTrayRetryTimer,    kFollowRetryTimer,
                               kForegroundPollTimer, kRestoreRetryTimer, kTimeChangeTimer};
    for (size_t i = 0; i < std::size(timers); ++i)
        for (size_t j = i + 1; j < std::size(timers); ++j)
            if (timers[i] == timers[j]) return false;
    return true;
}
static_assert(TimersDiffer(), "two timers of the main window share a number");

} // namespace tw3::ui
