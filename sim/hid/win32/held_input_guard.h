// What the simulated device holds down, kept where it outlives the process that holds it. The
// simulated device lives inside its caller (the client): when that process is killed, nothing of it
// runs any more, and the keys and buttons its reports pressed would stay down on the desktop. A real
// minidriver lets them go on the cleanup of its client's handle; here a guard process started with
// the first caller waits for that caller's end and sends the releases still on record.
#pragma once

#include <cstddef>

#include "common/win32/winapi.h"

namespace tw3::simhid {

class HeldInputRecord {
public:
    // Makes the record and starts its guard (once per process); false when either cannot be had,
    // and then the record keeps nothing.
    bool Start() noexcept;
    // The inputs just sent: presses go on record, their releases take them off.
    void Note(const INPUT* inputs, size_t count) noexcept;
};

} // namespace tw3::simhid

// The guard's entry, run as `rundll32 Crelink.dll,HeldInputGuard PID`.
extern "C" void CALLBACK HeldInputGuardW(HWND, HINSTANCE, LPWSTR commandLine, int);
