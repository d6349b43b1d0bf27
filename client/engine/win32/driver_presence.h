// Whether the suite runs on its drivers or on their stand-ins, for the tray tip and the About box.
#pragma once

#include "client/engine/hook_filter.h"

namespace tw3::engine {

// The virtual HID device's driver is installed and running: Crelink.dll (already loaded by the
// client) counts it. Its user-mode stand-in is never counted.
bool VirtualDevicePresent() noexcept;

// Either stand-in in use: the keyboard hook for the filter driver, or the user-mode virtual device.
inline bool NoDriverMode(const FallbackTransport& link) noexcept {
    return link.CurrentMode() == FallbackTransport::Mode::Hook || !VirtualDevicePresent();
}

} // namespace tw3::engine
