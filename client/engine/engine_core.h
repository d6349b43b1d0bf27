// The engine's parts composed and the threads that run them, behind Engine (engine.h). Each
// thread holds a share of the core, so a thread that could not be stopped in time (stuck inside an
// injection or Kemdo call) keeps using a live core after the Engine is gone, and the last one to
// end frees it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "client/engine/engine_ports.h"
#include "client/engine/filter_link.h"
#include "client/engine/key_actions.h"
#include "client/engine/key_dispatch.h"
#include "client/engine/library_tables.h"
#include "client/engine/macro_key_bank.h"
#include "client/engine/macro_player.h"
#include "client/engine/runtime_table.h"
#include "client/engine/session_state.h"

namespace tw3::engine {

class EngineCore : public std::enable_shared_from_this<EngineCore> {
public:
    EngineCore(const EngineHost& host, EngineUi& ui, const EngineLibraries& libraries);
    ~EngineCore();
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    FilterLink& Link() noexcept { return link_; }
    RuntimeTable& Runtime() noexcept { return runtime_; }
    KeyDispatch& Dispatch() noexcept { return dispatch_; }
    MacroKeyBank& MacroKeys() noexcept { return macroKeys_; }
    MacroPlayer& Player() noexcept { return player_; }

    // What each member does is said on Engine's members of the same name.
    int ApplyRuntimeProfile(const EditingProfileView& editing) noexcept;
    void PushDriverKeyTable() noexcept;
    // PushDriverKeyTable, false when the RuntimeLock could not be had within lockTimeoutMs.
    bool PushDriverKeyTableWithin(uint32_t lockTimeoutMs) noexcept;
    bool ClearDriverKeyTable(uint32_t lockTimeoutMs = kWaitForever) noexcept;
    bool FreeRuntimeProfile(uint32_t timeoutMs) noexcept;
    bool OnSessionChange(uint32_t event) noexcept;
    static constexpr uint32_t kSessionLockWaitMs = 1000;
    bool RestorePending() noexcept;
    bool RetryRestore() noexcept;
    bool Withdrawn() noexcept;
    void OnTimeChange() noexcept { macroKeys_.WriteBankReport(); }
    void ReportAttachState(int32_t state) noexcept;
    void SetReady(bool ready) noexcept { ready_.store(ready ? 1 : 0); }

    void StartPlayer();
    bool ExitPlayer(uint32_t timeoutMs) noexcept;
    void StartAttachWatcher();
    bool StopAttachWatcher(uint32_t timeoutMs) noexcept;
    void StartDispatcher();
    bool StopDispatcher(uint32_t timeoutMs) noexcept;
    bool WaitUntilDispatching(uint32_t timeoutMs) noexcept;
    // What the Engine's end runs: every thread asked to end, each given timeoutMs.
    void StopThreads(uint32_t timeoutMs) noexcept;

private:
    // A thread's last act, signalled: a stop waits for it rather than looking again and again.
    class ThreadExit {
    public:
        void Reset() noexcept {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = false;
        }
        void Signal() noexcept {
            {
                std::lock_guard<std::mutex> guard(lock_);
                done_ = true;
            }
            signalled_.notify_all();
        }
        // True once signalled, within timeoutMs (kWaitForever: however long it takes).
        bool WaitFor(uint32_t timeoutMs) noexcept;

    private:
        std::mutex lock_;
        std::condition_variable signalled_;
        bool done_ = false;
    };

    // Before the first table of this process: withdraws what an earlier client left with the
    // driver, takes the signals it raised meanwhile and lets up what it left down. RuntimeLock held.
    void ClearWhatAnEarlierClientLeft() noexcept;
    bool SleepStoppable(uint32_t ms, const std::atomic<int>& stop) noexcept;
    // Waits up to timeoutMs for exited; joins the thread, or detaches it and notes it as left.
    bool EndThread(std::thread& thread, ThreadExit& exited, bool& left, uint32_t timeoutMs) noexcept;
    void PlayerMain() noexcept;
    void AttachWatcherMain() noexcept;
    void DispatcherMain() noexcept;
    void GroupWaiter(int group) noexcept;

    EngineHost host_;
    EngineUi& ui_;
    EngineLibraries libs_;
    FilterLink link_;
    RuntimeTable runtime_;
    KeyActions actions_;
    MacroPlayer player_;
    KeyDispatch dispatch_;
    MacroKeyBank macroKeys_;
    // Its own lock, never held long, so a session change does not wait for a busy RuntimeLock.
    // Taken after the RuntimeLock where both are held.
    std::mutex sessionLock_;
    SessionState session_; // under sessionLock_
    // Under sessionLock_: a restore that could not push the table, and the session changes so far,
    // so that a retry started before a later change does not end the wait for another restore.
    bool restorePending_ = false;
    uint32_t sessionChanges_ = 0;
    std::atomic<int> ready_{0};
    bool startCleared_ = false; // under the RuntimeLock: the start's clean-up ran

    std::thread playerThread_;
    ThreadExit playerExited_;
    bool playerLeft_ = false;

    // Dispatcher and its group waiters.
    static constexpr int kWaiterCount = 4;
    std::atomic<int> dispatcherStop_{0};
    ThreadExit dispatcherExited_;
    Handle waiterStop_ = 0;
    std::mutex signalLock_;
    std::condition_variable stopAsked_, armedChanged_;
    int armed_ = 0; // waiters watching, under signalLock_
    std::thread dispatcher_;
    bool dispatcherLeft_ = false; // detached while stuck inside an action
    std::thread waiters_[kWaiterCount];

    // Attach watcher.
    std::atomic<int> watcherStop_{0};
    ThreadExit watcherExited_;
    Handle watcherStopEvent_ = 0;
    std::thread watcher_;
    bool watcherLeft_ = false;
};

} // namespace tw3::engine
