#include "client/engine/session_registration.h"

#include <system_error>

namespace tw3::engine {

void SessionRegistration::Start(void* window) noexcept {
    if (!port_ || loaded_ || !port_->Load()) return;
    loaded_ = true;
    window_ = window;
    if (port_->Register(window) == 0) {
        registered_.store(true);
        return;
    }
    try {
        retry_ = std::thread([this] { RetryMain(); });
    } catch (const std::system_error&) {
        // No thread to retry on: the client runs on without session notifications.
    }
}

void SessionRegistration::RetryMain() noexcept {
    const uint64_t endUs = clock_.NowUs() + uint64_t{kRetryForMs} * 1000;
    bool watchReady = true;
    for (;;) {
        const SessionNotifyPort::Wake wake = port_->Wait(kRetryEveryMs, watchReady);
        if (wake == SessionNotifyPort::Wake::Stopped) return;
        // The event stays signalled once set: a registration refused after it keeps to the
        // one-second pace instead of trying again at once, over and over.
        if (wake == SessionNotifyPort::Wake::Ready) watchReady = false;
        if (port_->Register(window_) == 0) {
            registered_.store(true);
            return;
        }
        if (clock_.NowUs() >= endUs) return;
    }
}

void SessionRegistration::End() noexcept {
    if (retry_.joinable()) {
        port_->Stop();
        retry_.join();
    }
    if (registered_.exchange(false)) port_->Unregister(window_);
    if (loaded_) port_->Unload();
    loaded_ = false;
}

} // namespace tw3::engine
