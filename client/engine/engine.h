// The key engine of the client, composed of its parts, and the threads that run them:
//   FilterLink    the link to the keyboard filter driver          (filter_link.h)
//   RuntimeTable  the applied profile and the driver's key table  (runtime_table.h)
//   KeyActions    one key code turned into injected input         (key_actions.h)
//   KeyDispatch   the keys the driver signals                     (key_dispatch.h)
//   MacroKeyBank  the keyboard's macro keys and their bank        (macro_key_bank.h)
//   MacroPlayer   the play queue                                  (macro_player.h)
//   SessionState  when the table is withdrawn for a session       (session_state.h)
// One Engine per process; the client window drives it through ClientLifecycle.
#pragma once

#include <memory>

#include "client/engine/engine_core.h"

namespace tw3::engine {

class Engine {
public:
    Engine(const EngineHost& host, EngineUi& ui, const EngineLibraries& libraries)
        : core_(std::make_shared<EngineCore>(host, ui, libraries)) {}
    // Stops every thread, each given kEndWaitMs. A thread stuck inside a call keeps its share of
    // the parts and frees them when it ends; the ports and the UI must outlive it.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    static constexpr uint32_t kEndWaitMs = 1000;

    FilterLink& Link() noexcept { return core_->Link(); }
    RuntimeTable& Runtime() noexcept { return core_->Runtime(); }
    KeyDispatch& Dispatch() noexcept { return core_->Dispatch(); }
    MacroKeyBank& MacroKeys() noexcept { return core_->MacroKeys(); }
    MacroPlayer& Player() noexcept { return core_->Player(); }

    // 1 done, 0 an allocation failed (every key then acts as Default). Pushes the table.
    int ApplyRuntimeProfile(const EditingProfileView& editing) noexcept { return core_->ApplyRuntimeProfile(editing); }
    // Compiles the table from the runtime profile and hands it to the driver, once the link is open
    // and unless the table is withdrawn for the session.
    void PushDriverKeyTable() noexcept { core_->PushDriverKeyTable(); }
    // Withdraws the table from the driver and lets go of every target the engine still holds.
    // False when the RuntimeLock could not be had within lockTimeoutMs: the table is withdrawn
    // all the same, the targets are left to the thread that keeps the lock.
    bool ClearDriverKeyTable(uint32_t lockTimeoutMs = kWaitForever) noexcept {
        return core_->ClearDriverKeyTable(lockTimeoutMs);
    }
    // Frees the runtime profile; false when the lock could not be had in time.
    bool FreeRuntimeProfile(uint32_t timeoutMs) noexcept { return core_->FreeRuntimeProfile(timeoutMs); }
    // WM_WTSSESSION_CHANGE events. A withdrawal takes the table from the driver, stops playback and
    // turns the macro keys off; the restore brings all back. False when the RuntimeLock was busy for
    // longer than a second: a withdrawal still reaches the driver; a restore pushes nothing and is
    // left pending.
    bool OnSessionChange(uint32_t event) noexcept { return core_->OnSessionChange(event); }
    // A restore that found the RuntimeLock busy, not yet done and not overtaken by a later change.
    bool RestorePending() noexcept { return core_->RestorePending(); }
    // Tries a pending restore again without waiting for the lock (the window thread calls it
    // every 100 ms while one is pending, so it never stalls); true when none is pending any more.
    bool RetryRestore() noexcept { return core_->RetryRestore(); }
    bool Withdrawn() noexcept { return core_->Withdrawn(); }
    void OnTimeChange() noexcept { core_->OnTimeChange(); }
    // The attach watcher's report: a state above 0 is an attached keyboard.
    void ReportAttachState(int32_t state) noexcept { core_->ReportAttachState(state); }
    // The window's deferred initialisation is done: the attach watcher may start asking.
    void SetReady(bool ready) noexcept { core_->SetReady(ready); }

    // Each stop asks its thread to end and waits up to timeoutMs; false when it did not end (it
    // is left to end by itself; a later call waits for it again).
    void StartPlayer() { core_->StartPlayer(); }
    bool ExitPlayer(uint32_t timeoutMs = kEndWaitMs) noexcept { return core_->ExitPlayer(timeoutMs); }
    void StartAttachWatcher() { core_->StartAttachWatcher(); }
    bool StopAttachWatcher(uint32_t timeoutMs = kEndWaitMs) noexcept { return core_->StopAttachWatcher(timeoutMs); }
    void StartDispatcher() { core_->StartDispatcher(); }
    bool StopDispatcher(uint32_t timeoutMs) noexcept { return core_->StopDispatcher(timeoutMs); }
    // True once the dispatcher has pushed its table and all its waiters watch the key events.
    bool WaitUntilDispatching(uint32_t timeoutMs) noexcept { return core_->WaitUntilDispatching(timeoutMs); }

private:
    std::shared_ptr<EngineCore> core_;
};

} // namespace tw3::engine
