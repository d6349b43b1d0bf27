// A real access violation, for the tests of the last-chance handler. Only the test build of the
// client (TW3_FAULT_TRIGGER) has it: the shipped one carries no way to make it fault on request.
#pragma once

namespace tw3::ui {

#ifdef TW3_FAULT_TRIGGER
// Faults now, on this thread, or (`ownThread`) on a thread of its own.
void FaultOnRequest(bool ownThread);
#endif

} // namespace tw3::ui
