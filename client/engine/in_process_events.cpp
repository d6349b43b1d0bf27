#include "client/engine/in_process_events.h"

#include <chrono>

namespace tw3::engine {

Handle InProcessEvents::CreateNamedEvent(std::u16string_view name) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (!name.empty()) {
        for (auto& [handle, event] : events_) {
            if (event.name == name) {
                // Opening by name leaves the signal as it is and adds a reference, which takes its
                // own CloseEvent to give back.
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
    if (it != events_.end() && --it->second.references == 0) events_.erase(it);
    changed_.notify_all();
}

void InProcessEvents::SetEvent(Handle event) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = events_.find(event);
    if (it == events_.end()) return;
    it->second.signalled = true;
    changed_.notify_all();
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
    for (;;) {
        for (int i = 0; i < count; ++i) {
            auto it = events_.find(handles[i]);
            if (it == events_.end()) return kWaitFailed;
            if (it->second.signalled) {
                it->second.signalled = false;
                return i;
            }
        }
        if (timeoutMs == kWaitForever) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            return kWaitTimedOut;
        }
    }
}

} // namespace tw3::engine
