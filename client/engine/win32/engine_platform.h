// Every system port the client's engine needs, for the composition root to hand to ClientLifecycle
// together with the window's EngineUi and its own lifecycle hooks. Lives as long as the process runs the engine.
#pragma once

#include <memory>

#include "client/engine/hook_filter.h"
#include "client/engine/win32/filter_transports.h"
#include "client/engine/win32/kernel_events.h"
#include "client/engine/win32/key_state.h"
#include "client/engine/win32/keyboard_hook.h"
#include "client/engine/win32/libraries.h"
#include "client/engine/win32/precise_clock.h"
#include "client/engine/win32/session_notifications.h"
#include "client/engine/win32/virtual_device_hold.h"

namespace tw3::engine {

struct Win32EnginePlatform {
    Win32Events events;
    Win32Clock clock;
    // The driver's device (or the simulator's pipe), with the keyboard hook standing in while it
    // cannot be opened.
    std::unique_ptr<FilterTransport> device = CreateFilterTransport();
    Win32KeyboardHook hookPort;
    HookFilterTransport hook{hookPort};
    FallbackTransport link{*device, hook, events};
    FilterTransport* transport = &link;
    Win32KeyState keyState;
    Win32Libraries libraries;
    Win32SessionNotifications sessions;
    VirtualDeviceHold virtualDevice; // let go of at exit, or by the system when the process dies
};

} // namespace tw3::engine
