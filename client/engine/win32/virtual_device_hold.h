// The client's handle to the virtual device's control device, held from start to exit. When the
// process ends, however it ends (Task Manager's End task included), the system cleans the handle up
// and the virtual device lets go of every key and button the client left held down.
#pragma once

#include "common/win32/owners.h"

namespace tw3::engine {

class VirtualDeviceHold {
public:
    // Opens the control device if the driver is there; without it (Wine, the simulators, a machine
    // without the driver) the client runs as before.
    VirtualDeviceHold() noexcept;
    bool Held() const noexcept { return file_.Valid(); }

private:
    win32::UniqueFile file_;
};

} // namespace tw3::engine
