// The real ports of the platform the benchmark runs on.
#pragma once

#include "client/engine/steady_clock.h"
#include "tests/fakes/in_process_events.h"
#if defined(_WIN32)
#include "client/engine/win32/kernel_events.h"
#include "client/engine/win32/precise_clock.h"
#endif

namespace tw3::engine::bench {
#if defined(_WIN32)
using PlatformEvents = Win32Events;
using PlatformClock = Win32Clock;
inline constexpr const char* kPlatform = "win32";
#else
using PlatformEvents = InProcessEvents;
using PlatformClock = SteadyClock;
inline constexpr const char* kPlatform = "host";
#endif
} // namespace tw3::engine::bench
