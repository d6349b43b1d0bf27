#include "tests/fakes/in_process_events.h"

#include <algorithm>
#include <chrono>

namespace tw3::engine {

Handle InProcessEvents::CreateNamedEvent(std::u16string_view name) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (!name.empty()) {
        for (auto& [handle, event] : events_) {
            if (event.name == name) {
                ++event.references;
                return handle;
            }
        }
    }
    const Handle handle = next_;
    next_ += 4;
    events_[handle].name = std::u16string(name);
    return handle;
}

void InProcessEvents::CloseEvent(Handle event) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = events_.find(event);
    if (it == events_.end() || --it->second.references > 0) return;
    // Whoever waits on it finds it gone and fails, as a wait on a closed handle does.
    for (Waiter* w : it->second.waiters) w->woken.notify_one();
    events_.erase(it);
}

void InProcessEvents::SetEvent(Handle event) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = events_.find(event);
    if (it == events_.end()) return;
    it->second.signalled = true;
    for (Waiter* w : it->second.waiters) w->woken.notify_one();
}

Handle InProcessEvents::Find(std::u16string_view name) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [handle, event] : events_)
        if (event.name == name) return handle;
    return 0;
}

bool InProcessEvents::IsSignalled(Handle event) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = events_.find(event);
    return it != events_.end() && it->second.signalled;
}

int InProcessEvents::WaitAny(const Handle* handles, int count, uint32_t timeoutMs) noexcept {
    if (count <= 0 || count > 64) return kWaitFailed;
    std::unique_lock<std::mutex> lock(lock_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Waiter self;
    auto enlist = [&](bool in) {
        for (int i = 0; i < count; ++i) {
            auto it = events_.find(handles[i]);
            if (it == events_.end()) continue;
            std::vector<Waiter*>& waiters = it->second.waiters;
            if (in) waiters.push_back(&self);
            else waiters.erase(std::remove(waiters.begin(), waiters.end(), &self), waiters.end());
        }
    };
    for (;;) {
        for (int i = 0; i < count; ++i) {
            auto it = events_.find(handles[i]);
            if (it == events_.end()) return kWaitFailed;
            if (it->second.signalled) {
                it->second.signalled = false;
                return i;
            }
        }
        enlist(true);
        bool timedOut = false;
        if (timeoutMs == kWaitForever) self.woken.wait(lock);
        else timedOut = self.woken.wait_until(lock, deadline) == std::cv_status::timeout;
        enlist(false);
        if (timedOut) {
            // A signal that came with the timeout still counts, as the system's wait reports it.
            for (int i = 0; i < count; ++i) {
                auto it = events_.find(handles[i]);
                if (it != events_.end() && it->second.signalled) {
                    it->second.signalled = false;
                    return i;
                }
            }
            return kWaitTimedOut;
        }
    }
}

size_t InProcessEvents::OpenEvents() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    return events_.size();
}

} // namespace tw3::engine
