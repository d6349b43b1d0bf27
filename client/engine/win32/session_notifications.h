// Session change notifications from WtsApi32.dll, loaded from the system folder, and the terminal
// services' ready event that says when a refused registration is worth trying again.
#pragma once

#include "client/engine/session_registration.h"
#include "common/win32/owners.h"

namespace tw3::engine {

class Win32SessionNotifications final : public SessionNotifyPort {
public:
    bool Load() noexcept override;
    uint32_t Register(void* window) noexcept override;
    void Unregister(void* window) noexcept override;
    Wake Wait(uint32_t timeoutMs, bool watchReady) noexcept override;
    void Stop() noexcept override;
    void Unload() noexcept override;

private:
    win32::UniqueModule library_;
    BOOL(WINAPI* register_)(HWND, DWORD) = nullptr;
    BOOL(WINAPI* unregister_)(HWND) = nullptr;
    win32::UniqueHandle stop_;  // manual reset: every wait after Stop ends at once
    win32::UniqueHandle ready_; // opened once the terminal services have made it
};

} // namespace tw3::engine
