// The macro player: one thread works off the play queue in order.
#include <cstring>
#include <vector>

#include "client/engine/engine.h"

namespace tw3::engine {

namespace {
constexpr uint32_t kStepMs = 15;
}

void Engine::QueueMacro(uint16_t macroId, bool takeLock) noexcept {
    uint16_t index = 0;
    {
        std::unique_lock<std::recursive_mutex> guard(runtimeLock_, std::defer_lock);
        if (takeLock) guard.lock();
        for (size_t i = 0; i < runtime_.macros.size(); ++i) {
            if (runtime_.macros[i].macroId == macroId) {
                index = static_cast<uint16_t>(i);
                break;
            }
        }
    }
    try {
        std::lock_guard<std::mutex> guard(playQueueLock_);
        playQueue_.push_back({macroId, index});
    } catch (const std::bad_alloc&) {
        // A request that cannot be allocated is dropped.
    }
}

size_t Engine::QueuedRequests() noexcept {
    std::lock_guard<std::mutex> guard(playQueueLock_);
    return playQueue_.size();
}

void Engine::ClearPlayQueue() noexcept {
    std::lock_guard<std::mutex> guard(playQueueLock_);
    playQueue_.clear();
}

void Engine::StopMacros() noexcept {
    if (playing_.load()) {
        stopRequest_.store(1);
        // The player never waits on the RuntimeLock while a stop is asked for, so this wait
        // ends even when the caller holds that lock.
        while (playing_.load()) ports_.clock.SleepMs(kStepMs);
        if (libs_.injection.KeyUp) {
            for (int vk = 0; vk < 256; ++vk)
                if (ports_.keyState.IsDown(static_cast<uint8_t>(vk))) libs_.injection.KeyUp(vk, 1);
        }
    }
    stopRequest_.store(0);
}

void Engine::ExitPlayer() noexcept {
    if (exited_.load() || !player_.joinable()) return;
    exitRequest_.store(1);
    while (!exited_.load()) ports_.clock.SleepMs(kStepMs);
    player_.join();
}

void Engine::StartPlayer() {
    exitRequest_.store(0);
    exited_.store(0);
    stopRequest_.store(0);
    player_ = std::thread([this] { PlayerMain(); });
}

void Engine::PlayerMain() noexcept {
    while (!exitRequest_.load()) {
        PlayerPass();
        if (exitRequest_.load()) break;
        ports_.clock.SleepMs(50);
    }
    ports_.ui.SetTrayState(idleState_.load());
    playing_.store(0);
    exited_.store(1);
}

void Engine::PlayerPass() noexcept {
    OpenLink();
    bool tookAny = false;
    for (;;) {
        PlayRequest request;
        {
            std::lock_guard<std::mutex> guard(playQueueLock_);
            if (playQueue_.empty()) break;
            playing_.store(1);
            request = playQueue_.front();
            playQueue_.pop_front();
        }
        tookAny = true;
        if (!exitRequest_.load() && !stopRequest_.load() && IsLinkOpen()) PlayRequestNow(request);
    }
    if (tookAny) ports_.ui.SetTrayState(idleState_.load());
    playing_.store(0);
}

void Engine::PlayRequestNow(const PlayRequest& request) noexcept {
    auto stopped = [this] { return exitRequest_.load() || stopRequest_.load(); };
    ports_.ui.SetTrayState(TrayState::Playing);
    // Whoever stops playback may hold the RuntimeLock while it waits for us: never block on it.
    std::unique_lock<std::recursive_mutex> guard(runtimeLock_, std::defer_lock);
    while (!guard.try_lock()) {
        if (stopped()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool found =
        request.index < runtime_.macros.size() && runtime_.macros[request.index].macroId == request.macroId;
    if (found) std::memcpy(&local_, &runtime_.macros[request.index], sizeof local_);
    guard.unlock();
    if (!found) return;

    const int count = std::min<int>(local_.eventCount, kMacroStepsMax);
    std::vector<KeyCode> held; // what this macro pressed and has not released
    ports_.clock.BeginPrecise();
    // Each delay is measured from where the previous one should have ended, so time spent
    // injecting or oversleeping is not added up over the steps.
    uint64_t deadline = ports_.clock.NowUs();
    bool abandoned = false;
    for (int i = 0; i < count && !abandoned; ++i) {
        const MacroEvent step = local_.steps[i];
        const uint64_t rounded = (uint64_t{step.delayMs} + kStepMs - 1) / kStepMs * kStepMs;
        deadline += rounded * 1000;
        for (uint64_t now = ports_.clock.NowUs(); now < deadline && !stopped(); now = ports_.clock.NowUs())
            ports_.clock.SleepUntilUs(std::min<uint64_t>(deadline, now + kStepMs * 1000));
        if (stopped()) {
            abandoned = true;
            break;
        }
        SendKeyAction(step.keyCode, step.action);
        if (step.action == 0) {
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
        for (auto it = held.rbegin(); it != held.rend(); ++it) SendKeyAction(*it, 1);
    ports_.clock.EndPrecise();
}

} // namespace tw3::engine
