#include "client/engine/macro_player.h"

#include <chrono>
#include <thread>
#include <vector>

namespace tw3::engine {

namespace {
constexpr uint32_t kStepMs = 15;
// How late a step may return and still leave the schedule as it is: the next step makes up that
// much, no more.
constexpr uint64_t kLateToleranceUs = 1000;
} // namespace

void MacroPlayer::Queue(uint16_t macroId, bool takeLock) noexcept {
    uint16_t index = 0;
    {
        std::unique_lock<std::recursive_mutex> guard(runtime_.Lock(), std::defer_lock);
        if (takeLock) guard.lock();
        index = runtime_.IndexOfMacro(macroId);
    }
    try {
        std::lock_guard<std::mutex> guard(queueLock_);
        queue_.push_back({macroId, index});
    } catch (const std::bad_alloc&) {
        // A request that cannot be allocated is dropped.
    }
}

size_t MacroPlayer::QueuedRequests() noexcept {
    std::lock_guard<std::mutex> guard(queueLock_);
    return queue_.size();
}

void MacroPlayer::ClearQueue() noexcept {
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.clear();
}

bool MacroPlayer::Stop(uint32_t timeoutMs) noexcept {
    uint32_t stops = 0;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // Emptied here rather than by the player, so a request that the player has not reached yet
        // (it may be in its idle sleep) is dropped too.
        queue_.clear();
        stops = stopCount_.fetch_add(1) + 1;
        if (!busy_) return true;
    }
    // The player never waits on the RuntimeLock while a stop is asked for, so this wait ends even
    // when the caller holds that lock; a player stuck inside a call is given timeoutMs.
    const uint64_t end = clock_.NowUs() + uint64_t{timeoutMs} * 1000;
    bool ended = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            ended = !busy_ || busyStops_ == stops;
        }
        if (ended || clock_.NowUs() >= end) break;
        clock_.SleepMs(kStepMs);
    }
    actions_.ReleaseVirtualKeysDown(keyState_);
    return ended;
}

void MacroPlayer::BeginThread() noexcept {
    exitRequest_.store(0);
    exited_.store(0);
}

void MacroPlayer::EndThread() noexcept {
    ui_.SetTrayState(restState_.load());
    playing_.store(0);
    exited_.store(1);
}

void MacroPlayer::Pass() noexcept {
    link_.Open();
    bool tookAny = false;
    for (;;) {
        PlayRequest request;
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            if (queue_.empty()) break;
            playing_.store(1);
            request = queue_.front();
            queue_.pop_front();
            busy_ = true;
            busyStops_ = playStops_ = stopCount_.load();
        }
        tookAny = true;
        if (!Stopped() && link_.IsOpen()) Play(request);
        std::lock_guard<std::mutex> guard(queueLock_);
        busy_ = false;
    }
    // Down before the report: the window thread answers it by trying again what playback held
    // off (a profile switch), and asks IsPlaying as it does.
    playing_.store(0);
    if (tookAny) ui_.SetTrayState(restState_.load());
}

void MacroPlayer::Play(const PlayRequest& request) noexcept {
    ui_.SetTrayState(TrayState::Playing);
    // Whoever stops playback may hold the RuntimeLock while it waits for us: never block on it.
    std::unique_lock<std::recursive_mutex> guard(runtime_.Lock(), std::defer_lock);
    while (!guard.try_lock()) {
        if (Stopped()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool found = runtime_.CopyMacro(request.index, request.macroId, local_);
    guard.unlock();
    if (!found) return;

    const int count = std::min<int>(local_.eventCount, kMacroStepsMax);
    std::vector<KeyCode> held; // what this macro pressed and has not released
    clock_.BeginPrecise();
    // Two rules. No step goes out sooner than its own delay (less the tolerance) after the step
    // before it returned, so a press and its release keep their hold. And the steps keep to a
    // schedule, each delay counted from where the previous one should have ended, so the time
    // spent injecting or oversleeping is not added up over a long macro: a wake-up that came late
    // is made up, at most the tolerance per step. A step that is slow itself (a program started,
    // a message to a window slow to answer) moves the schedule to its return.
    uint64_t schedule = clock_.NowUs();
    uint64_t earliest = 0; // the previous step's return, plus this step's delay, less the tolerance
    bool abandoned = false;
    for (int i = 0; i < count && !abandoned; ++i) {
        const MacroEvent step = local_.steps[i];
        const uint64_t rounded = (uint64_t{step.delayMs} + kStepMs - 1) / kStepMs * kStepMs * 1000;
        schedule += rounded;
        const uint64_t deadline = std::max(schedule, earliest + rounded);
        for (uint64_t now = clock_.NowUs(); now < deadline && !Stopped(); now = clock_.NowUs())
            clock_.SleepUntilUs(std::min<uint64_t>(deadline, now + kStepMs * 1000));
        if (Stopped()) {
            abandoned = true;
            break;
        }
        const uint64_t sent = clock_.NowUs();
        actions_.Send(step.keyCode, step.action);
        const uint64_t returned = clock_.NowUs();
        if (returned - sent > kLateToleranceUs) schedule = returned;
        earliest = returned > kLateToleranceUs ? returned - kLateToleranceUs : 0;
        if (step.action == kKeyPress) {
            held.push_back(step.keyCode);
        } else {
            for (size_t h = 0; h < held.size(); ++h)
                if (held[h] == step.keyCode) {
                    held.erase(held.begin() + static_cast<long>(h));
                    break;
                }
        }
    }
    // A stopped macro lets go of what it pressed, mouse buttons included, before the stop's
    // sweep over the virtual keys.
    if (abandoned)
        for (auto it = held.rbegin(); it != held.rend(); ++it) actions_.Send(*it, kKeyRelease);
    clock_.EndPrecise();
}

} // namespace tw3::engine
