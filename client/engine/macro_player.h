// The macro player: works off the play queue in order, one macro at a time, keeping to each
// step's delay. The engine's player thread runs Pass, then waits for work, until asked to exit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "client/engine/engine_ports.h"
#include "client/engine/filter_link.h"
#include "client/engine/key_actions.h"
#include "client/engine/runtime_table.h"

namespace tw3::engine {

class MacroPlayer {
public:
    MacroPlayer(RuntimeTable& runtime, KeyActions& actions, FilterLink& link, EngineUi& ui, Clock& clock,
                KeyStatePort& keyState) noexcept
        : runtime_(runtime), actions_(actions), link_(link), ui_(ui), clock_(clock), keyState_(keyState) {}
    MacroPlayer(const MacroPlayer&) = delete;
    MacroPlayer& operator=(const MacroPlayer&) = delete;

    // takeLock: false when the caller holds the RuntimeLock already.
    void Queue(uint16_t macroId, bool takeLock) noexcept;
    size_t QueuedRequests() noexcept;
    void ClearQueue() noexcept;
    // Drops every request queued so far (a request queued afterwards plays as usual) and ends the
    // macro that plays, waiting up to timeoutMs for the player to let go, then releases every
    // virtual key the system still sees down. False when the player is still inside a step (an
    // injection or Kemdo call that has not returned): it abandons its macro once the call returns.
    // Safe while the caller holds the RuntimeLock.
    bool Stop(uint32_t timeoutMs = kStopWaitMs) noexcept;
    static constexpr uint32_t kStopWaitMs = 1000;
    bool IsPlaying() const noexcept { return playing_.load() != 0; }

    // One pass of the player thread's loop: everything queued, in turn.
    void Pass() noexcept;
    // The thread's idle wait: returns once a request is queued, a stop or an exit is asked for
    // (or was since the last return), and never wakes by itself.
    void WaitForWork() noexcept;
    // The tray state shown when nothing plays (the attach watcher's last report).
    void SetRestState(TrayState state) noexcept { restState_.store(state); }
    TrayState RestState() const noexcept { return restState_.load(); }

    // The thread's side: an exit ends the playing macro too.
    void BeginThread() noexcept;
    void RequestExit() noexcept;
    bool ExitRequested() const noexcept { return exitRequest_.load() != 0; }
    void EndThread() noexcept;
    bool Exited() const noexcept { return exited_.load() != 0; }

private:
    struct PlayRequest {
        uint16_t macroId;
        uint16_t index;
    };
    // A stop counts up stopCount_; a macro taken before it sees a different count than its own.
    bool Stopped() const noexcept { return exitRequest_.load() || stopCount_.load() != playStops_; }
    void Play(const PlayRequest& request) noexcept;

    RuntimeTable& runtime_;
    KeyActions& actions_;
    FilterLink& link_;
    EngineUi& ui_;
    Clock& clock_;
    KeyStatePort& keyState_;
    std::mutex queueLock_;
    std::deque<PlayRequest> queue_;
    std::condition_variable work_; // under queueLock_: woken when woken_ is set
    bool woken_ = false;
    // Under queueLock_: a request is taken and not done with, and the stop count when it was taken.
    bool busy_ = false;
    uint32_t busyStops_ = 0;
    std::atomic<uint32_t> stopCount_{0};
    uint32_t playStops_ = 0; // the player thread's copy of busyStops_
    std::atomic<int> exitRequest_{0}, exited_{0}, playing_{0};
    std::atomic<TrayState> restState_{TrayState::Idle};
    MacroRecord local_{};
};

} // namespace tw3::engine
