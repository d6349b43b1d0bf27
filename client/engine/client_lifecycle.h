// The client's start-up, session-change and shutdown order as the main window drives it: the
// window calls Start from its initialisation, OnSessionChange from WM_WTSSESSION_CHANGE,
// Engine().SetReady from its deferred initialisation and Shutdown from its exit command.
#pragma once

#include <memory>

#include "client/engine/engine.h"
#include "client/engine/session_registration.h"

namespace tw3::engine {

// What the order needs of the main window and of the profile side.
class ClientWindowPort : public EngineUi {
public:
    virtual void* WindowHandle() noexcept = 0;
    // The per-slot string table and loadActiveProfile at start-up, which ends in ApplyRuntimeProfile.
    virtual void LoadActiveProfile(Engine& engine) noexcept = 0;
    virtual void ClearRecorder() noexcept = 0;
    // Pictures, buttons, title, style and the window tag; false ends the client.
    virtual bool SetUpWindow() noexcept = 0;
    virtual void StartLockIndicator() noexcept = 0;
    virtual void PostDeferredInit() noexcept = 0;
    // Shutdown: close the About box and the configuration dialogs; end a running installer.
    virtual void CloseDialogs() noexcept = 0;
    virtual void EndInstaller() noexcept = 0;
    virtual void RemoveTrayIcon() noexcept = 0;
    virtual void DisableApply() noexcept = 0;
    // Frees the editing profile under the EditLock.
    virtual void FreeEditingProfile() noexcept = 0;
};

struct LifecyclePorts {
    EventPort& events;
    Clock& clock;
    FilterTransport& transport;
    KeyStatePort& keyState;
    LibraryPort& libraries;
    ClientWindowPort& window;
    MemoryGate* memory = nullptr;
    SessionNotifyPort* sessions = nullptr; // nullptr: session changes are not reported
};

// Loads a library by full path and fetches every named function; false (and nothing left
// loaded) when the library or any function is missing.
bool BindCrelink(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, CrelinkFunctions& t);
bool BindInjection(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, InjectionFunctions& t);
bool BindKemdo(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, KemdoFunctions& t);
bool BindUser32(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, User32Functions& t);

class ClientLifecycle {
public:
    explicit ClientLifecycle(const LifecyclePorts& ports) : ports_(ports), sessions_(ports.sessions, ports.clock) {}
    ~ClientLifecycle();
    ClientLifecycle(const ClientLifecycle&) = delete;
    ClientLifecycle& operator=(const ClientLifecycle&) = delete;

    // The main window's initialisation from the libraries on. False: a required part is missing
    // and the caller ends the process with exit code 0, showing nothing.
    bool Start();
    bool OnSessionChange(uint32_t event) noexcept { return !engine_ || engine_->OnSessionChange(event); }
    bool RestorePending() noexcept { return engine_ && engine_->RestorePending(); }
    bool RetryRestore() noexcept { return !engine_ || engine_->RetryRestore(); }
    // Runs the whole shutdown; true when done. Threads that did not end in time are left behind.
    bool Shutdown() noexcept;
    bool LeftThreadsBehind() const noexcept { return dispatcherLeft_ || playerLeft_; }
    Engine* GetEngine() noexcept { return engine_.get(); }

private:
    LifecyclePorts ports_;
    LibraryPort::Module crelink_ = 0, injection_ = 0, kemdo_ = 0, user32_ = 0;
    EngineLibraries libs_;
    User32Functions user32Functions_;
    std::unique_ptr<Engine> engine_;
    SessionRegistration sessions_;
    // Left stuck inside an action at shutdown (noted, so the libraries they may run in stay loaded).
    bool dispatcherLeft_ = false, playerLeft_ = false;
    static constexpr uint32_t kThreadWaitMs = 1000;
};

} // namespace tw3::engine
