// The main window's registration for session change notifications. A logon entry may start the
// client before the terminal services are up; the registration then fails (RPC_S_INVALID_BINDING)
// and, left at that, no lock or disconnect would ever reach the client, which would keep acting
// on keys at a locked console. So a failed registration is tried again every second for two
// minutes, and at once when the terminal services signal that they are ready. A registration is
// undone before the window goes, as the system asks of every one.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "client/engine/engine_ports.h"

namespace tw3::engine {

// What the system reports while the terminal services are not yet up.
inline constexpr uint32_t kRpcInvalidBinding = 1702;

class SessionNotifyPort {
public:
    virtual ~SessionNotifyPort() = default;
    enum class Wake { Ready, TimedOut, Stopped };
    // False when this system reports no session changes (the library or a function missing).
    virtual bool Load() noexcept = 0;
    // 0 once the window gets the notifications of its own session, else the system's error.
    virtual uint32_t Register(void* window) noexcept = 0;
    virtual void Unregister(void* window) noexcept = 0;
    // Waits up to timeoutMs; with watchReady it ends early, with Ready, once the terminal services'
    // ready event is signalled (at once if it already is). Stopped once Stop was called, also for
    // every later wait, or when the wait itself fails.
    virtual Wake Wait(uint32_t timeoutMs, bool watchReady) noexcept = 0;
    virtual void Stop() noexcept = 0;
    virtual void Unload() noexcept = 0;
};

class SessionRegistration {
public:
    SessionRegistration(SessionNotifyPort* port, Clock& clock) noexcept : port_(port), clock_(clock) {}
    ~SessionRegistration() { End(); }
    SessionRegistration(const SessionRegistration&) = delete;
    SessionRegistration& operator=(const SessionRegistration&) = delete;

    // Registers the window; when that fails, goes on trying on a thread of its own. Without a port
    // or a library session changes are simply not reported.
    void Start(void* window) noexcept;
    // Ends the retries (waiting for their thread), undoes the registration, unloads the library.
    void End() noexcept;
    bool Registered() const noexcept { return registered_.load(); }

    static constexpr uint32_t kRetryEveryMs = 1000;
    static constexpr uint32_t kRetryForMs = 120000;

private:
    void RetryMain() noexcept;

    SessionNotifyPort* port_;
    Clock& clock_;
    void* window_ = nullptr;
    bool loaded_ = false;
    std::atomic<bool> registered_{false};
    std::thread retry_;
};

} // namespace tw3::engine
