// The lock keys' toggle states as the keyboard has them now, for the main window's lock lights.
#pragma once

#include <array>

namespace tw3::ui {

// Num Lock, Caps Lock, Scroll Lock, in that order.
using LockToggles = std::array<bool, 3>;

// Read on a thread that is never given keyboard input (the lights' own). A thread's key state
// moves with the keyboard messages it takes from its queue; a queue that has no input of its own
// waiting is brought up to the system's state when its thread asks for a key (Wine does the same
// from the desktop's state), so such a thread sees the keys typed into any other program's window.
// The window thread would not: its state stops at the last key message it took, which while
// another program is in front is old. Sharing the input state of the thread in front instead
// (AttachThreadInput) resets that state, the other program's too (Wine clears it), so it is not
// done; GetAsyncKeyState has no toggle bit.
LockToggles ReadLockToggles() noexcept;

} // namespace tw3::ui
