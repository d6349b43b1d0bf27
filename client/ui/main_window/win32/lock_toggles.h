// The lock keys' toggle states as the keyboard has them now, for the main window's lock lights.
#pragma once

#include <array>

namespace tw3::ui {

// Num Lock, Caps Lock, Scroll Lock, in that order.
using LockToggles = std::array<bool, 3>;

// A thread's key state changes only as that thread reads keyboard messages, so a thread that reads
// none (the lights' own) would keep showing the states it started with, and GetAsyncKeyState has no
// toggle bit. The thread of the window in front reads what the user types: for the moment of the
// look, the caller shares that thread's input state and reads it. False when no window is in front
// or its thread cannot be joined (another desktop's, one of higher integrity, or a journal hook
// tying all queues): the lights then keep what they show. The calling thread needs a message queue.
bool ReadLockToggles(LockToggles& toggles) noexcept;

} // namespace tw3::ui
