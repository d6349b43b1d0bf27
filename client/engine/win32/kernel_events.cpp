#include "client/engine/win32/kernel_events.h"

#include <string>

#include "common/utf16.h"
#include "common/win32/owners.h"
#include "common/win32/winapi.h"

namespace tw3::engine {

namespace {
HANDLE ToHandle(Handle h) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)); }
Handle FromHandle(HANDLE h) { return static_cast<Handle>(reinterpret_cast<uintptr_t>(h)); }
} // namespace

Handle Win32Events::CreateNamedEvent(std::u16string_view name) noexcept {
    const std::u16string n(name);
    // The core keeps the event as the number the driver sees; CloseEvent gives it back.
    win32::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, n.empty() ? nullptr : AsWide(n.c_str())));
    return FromHandle(event.Release());
}

void Win32Events::CloseEvent(Handle event) noexcept {
    // Taken back from the core by its owner, which closes it.
    win32::UniqueHandle owned(ToHandle(event));
}

void Win32Events::SetEvent(Handle event) noexcept { ::SetEvent(ToHandle(event)); }

int Win32Events::WaitAny(const Handle* handles, int count, uint32_t timeoutMs) noexcept {
    if (count <= 0 || count > MAXIMUM_WAIT_OBJECTS) return kWaitFailed;
    HANDLE hs[MAXIMUM_WAIT_OBJECTS];
    for (int i = 0; i < count; ++i) hs[i] = ToHandle(handles[i]);
    const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(count), hs, FALSE, timeoutMs);
    if (r < WAIT_OBJECT_0 + static_cast<DWORD>(count)) return static_cast<int>(r - WAIT_OBJECT_0);
    if (r == WAIT_TIMEOUT) return kWaitTimedOut;
    return kWaitFailed;
}

} // namespace tw3::engine
