// The engine's threads: the macro player, the attach watcher, and the dispatcher with its four
// group waiters. Each is a thin loop around the parts' own steps.
#include <algorithm>

#include "client/engine/engine_core.h"
#include "common/bytes.h"
#include "common/protocol.h"

namespace tw3::engine {

bool EngineCore::SleepStoppable(uint32_t ms, const std::atomic<int>& stop) noexcept {
    Clock& clock = host_.clock;
    const uint64_t end = clock.NowUs() + uint64_t{ms} * 1000;
    for (;;) {
        if (stop.load()) return true;
        const uint64_t now = clock.NowUs();
        if (now >= end) return false;
        clock.SleepUntilUs(std::min<uint64_t>(end, now + 15000));
    }
}

bool EngineCore::ThreadExit::WaitFor(uint32_t timeoutMs) noexcept {
    std::unique_lock<std::mutex> lock(lock_);
    if (timeoutMs == kWaitForever) {
        signalled_.wait(lock, [this] { return done_; });
        return true;
    }
    return signalled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
}

bool EngineCore::EndThread(std::thread& thread, ThreadExit& exited, bool& left, uint32_t timeoutMs) noexcept {
    if (!exited.WaitFor(timeoutMs)) {
        // Stuck inside a call: it ends by itself once the call returns, with its share of the core.
        if (thread.joinable()) thread.detach();
        left = true;
        return false;
    }
    if (thread.joinable()) thread.join();
    left = false;
    return true;
}

void EngineCore::StopThreads(uint32_t timeoutMs) noexcept {
    StopDispatcher(timeoutMs);
    StopAttachWatcher(timeoutMs);
    player_.Stop(timeoutMs);
    ExitPlayer(timeoutMs);
}

// --- Player ----------------------------------------------------------------------------------------
void EngineCore::StartPlayer() {
    player_.BeginThread();
    playerExited_.Reset();
    playerLeft_ = false;
    playerThread_ = std::thread([self = shared_from_this()] { self->PlayerMain(); });
}

void EngineCore::PlayerMain() noexcept {
    while (!player_.ExitRequested()) {
        player_.Pass();
        if (player_.ExitRequested()) break;
        player_.WaitForWork();
    }
    player_.EndThread();
    playerExited_.Signal();
}

bool EngineCore::ExitPlayer(uint32_t timeoutMs) noexcept {
    if (!playerThread_.joinable() && !playerLeft_) return true;
    player_.RequestExit();
    return EndThread(playerThread_, playerExited_, playerLeft_, timeoutMs);
}

// --- Attach watcher --------------------------------------------------------------------------------
void EngineCore::StartAttachWatcher() {
    watcherStop_.store(0);
    watcherExited_.Reset();
    watcherLeft_ = false;
    if (!watcherStopEvent_) watcherStopEvent_ = host_.events.CreateNamedEvent(u"");
    watcher_ = std::thread([self = shared_from_this()] {
        self->AttachWatcherMain();
        self->watcherExited_.Signal();
    });
}

bool EngineCore::StopAttachWatcher(uint32_t timeoutMs) noexcept {
    if (!watcher_.joinable() && !watcherLeft_) return true;
    watcherStop_.store(1);
    host_.events.SetEvent(watcherStopEvent_);
    return EndThread(watcher_, watcherExited_, watcherLeft_, timeoutMs);
}

void EngineCore::AttachWatcherMain() noexcept {
    EventPort& events = host_.events;
    const std::u16string name = AttachEventName();
    while (!(link_.Open() && ready_.load())) {
        if (SleepStoppable(100, watcherStop_)) return;
    }
    Handle event = events.CreateNamedEvent(name);
    uint8_t in[8];
    WriteLe64(in, SignExtendHandle(event));
    int32_t state = 0;
    bool ok = link_.SendStaged(kIoctlAttachQuery, in, 8, &state, 4) == FilterLink::Sent::Done;
    while (!watcherStop_.load()) {
        if (ok) {
            ReportAttachState(state);
            const Handle handles[2] = {event, watcherStopEvent_};
            const int r = events.WaitAny(handles, 2, kWaitForever);
            if (watcherStop_.load()) break;
            if (r < 0) {
                if (SleepStoppable(1000, watcherStop_)) break;
                const Handle fresh = events.CreateNamedEvent(name);
                if (fresh) {
                    events.CloseEvent(event);
                    event = fresh;
                }
                WriteLe64(in, SignExtendHandle(event));
            }
        } else {
            ReportAttachState(0);
            // A device that keeps refusing would otherwise be asked in a tight loop.
            if (SleepStoppable(100, watcherStop_)) break;
        }
        int32_t fresh = 0;
        const FilterLink::Sent r = link_.SendStaged(kIoctlAttachQuery, in, 8, &fresh, 4);
        if (r != FilterLink::Sent::PrefixFailed) {
            ok = r == FilterLink::Sent::Done;
            if (ok) state = fresh;
        }
    }
    events.CloseEvent(event);
}

// --- Dispatcher ------------------------------------------------------------------------------------
// The driver's 208 events are watched by four waiters, each blocking on the press and the
// release events of the same 26 keys (52 handles and a stop event), so a signalled event is seen
// at once rather than after up to four 15 ms group waits, and each waiter acts on what it was
// woken for itself: one wake from the driver's signal to the action. A wait returns the lowest
// signalled handle first and presses come before releases in a waiter's list, so a key's release
// is never handled ahead of the press that it follows; the RuntimeLock keeps the actions of
// different waiters apart. The dispatcher thread itself opens the link, pushes the first table
// and supervises the waiters.
void EngineCore::StartDispatcher() {
    dispatcherStop_.store(0);
    dispatcherExited_.Reset();
    {
        std::lock_guard<std::mutex> guard(signalLock_);
        armed_ = 0;
    }
    if (!waiterStop_) waiterStop_ = host_.events.CreateNamedEvent(u"");
    dispatcherLeft_ = false;
    dispatcher_ = std::thread([self = shared_from_this()] { self->DispatcherMain(); });
}

void EngineCore::GroupWaiter(int group) noexcept {
    constexpr int kPerGroup = kBindableKeyCount / kWaiterCount;
    Handle handles[2 * kPerGroup + 1];
    int entries[2 * kPerGroup];
    const Handle* keyEvents = runtime_.KeyEvents();
    for (int j = 0; j < kPerGroup; ++j) {
        const int k = group * kPerGroup + j;
        handles[j] = keyEvents[k];
        entries[j] = k;
        handles[kPerGroup + j] = keyEvents[kBindableKeyCount + k];
        entries[kPerGroup + j] = kBindableKeyCount + k;
    }
    handles[2 * kPerGroup] = waiterStop_;
    // Events keep their signal until a wait takes it, so from here on no key is missed.
    {
        std::lock_guard<std::mutex> guard(signalLock_);
        ++armed_;
    }
    armedChanged_.notify_all();
    while (!dispatcherStop_.load()) {
        const int r = host_.events.WaitAny(handles, 2 * kPerGroup + 1, kWaitForever);
        if (dispatcherStop_.load() || r == 2 * kPerGroup) break;
        if (r < 0) {
            if (SleepStoppable(1000, dispatcherStop_)) break;
            continue;
        }
        dispatch_.HandleKeyEvent(entries[r]);
    }
    {
        std::lock_guard<std::mutex> guard(signalLock_);
        --armed_;
    }
    // The stop event is auto-reset: pass it on to the next waiter.
    host_.events.SetEvent(waiterStop_);
}

void EngineCore::DispatcherMain() noexcept {
    while (!link_.Open()) {
        if (SleepStoppable(100, dispatcherStop_)) {
            dispatcherExited_.Signal();
            return;
        }
    }
    PushDriverKeyTable();
    for (int g = 0; g < kWaiterCount; ++g)
        waiters_[g] = std::thread([self = shared_from_this(), g] { self->GroupWaiter(g); });
    {
        std::unique_lock<std::mutex> lock(signalLock_);
        stopAsked_.wait(lock, [this] { return dispatcherStop_.load() != 0; });
    }
    host_.events.SetEvent(waiterStop_);
    for (auto& w : waiters_)
        if (w.joinable()) w.join();
    dispatcherExited_.Signal();
}

bool EngineCore::StopDispatcher(uint32_t timeoutMs) noexcept {
    if (!dispatcher_.joinable() && !dispatcherLeft_) return true;
    {
        std::lock_guard<std::mutex> guard(signalLock_);
        dispatcherStop_.store(1);
    }
    stopAsked_.notify_all();
    host_.events.SetEvent(waiterStop_);
    return EndThread(dispatcher_, dispatcherExited_, dispatcherLeft_, timeoutMs);
}

bool EngineCore::WaitUntilDispatching(uint32_t timeoutMs) noexcept {
    std::unique_lock<std::mutex> lock(signalLock_);
    return armedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return armed_ == kWaiterCount; });
}

} // namespace tw3::engine
