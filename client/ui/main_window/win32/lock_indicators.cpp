#include "client/ui/main_window/win32/lock_indicators.h"

#include <chrono>

#include "client/ui/main_window/win32/lock_toggles.h"

namespace tw3::ui {

void LockIndicators::Start(const Buttons& buttons, const win32::SheetLooks& on, const win32::SheetLooks& off) {
    thread_ =
        std::thread([this, b = std::array{buttons.num, buttons.caps, buttons.scroll}, on, off] { Main(b, on, off); });
}

void LockIndicators::Main(std::array<win32::SkinButton*, 3> buttons, win32::SheetLooks on, win32::SheetLooks off) {
    LockToggles seen{};
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || shown_; });
        if (stop_) return;
        lock.unlock();
        const LockToggles now = ReadLockToggles();
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i] == seen[i]) continue;
            seen[i] = now[i];
            if (buttons[i]) buttons[i]->SetPictures(now[i] ? on : off);
        }
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_ || !shown_; });
    }
}

void LockIndicators::Show(bool shown) {
    {
        std::lock_guard lock(mutex_);
        shown_ = shown;
    }
    wake_.notify_all();
}

void LockIndicators::Stop() noexcept {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

} // namespace tw3::ui
