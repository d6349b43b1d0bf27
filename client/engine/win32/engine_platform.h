// Every system port the client's engine needs, for the main window to hand to ClientLifecycle
// together with its own ClientWindowPort. Lives as long as the process runs the engine.
#pragma once

#include <memory>

#include "client/engine/win32/filter_transports.h"
#include "client/engine/win32/kernel_events.h"
#include "client/engine/win32/key_state.h"
#include "client/engine/win32/libraries.h"
#include "client/engine/win32/precise_clock.h"
#include "client/engine/win32/session_notifications.h"
#include "client/engine/win32/virtual_device_hold.h"

namespace tw3::engine {

struct Win32EnginePlatform {
    Win32Events events;
    Win32Clock clock;
    std::unique_ptr<FilterTransport> transport = CreateFilterTransport();
    Win32KeyState keyState;
    Win32Libraries libraries;
    Win32SessionNotifications sessions;
    VirtualDeviceHold virtualDevice; // let go of at exit, or by the system when the process dies
};

} // namespace tw3::engine
