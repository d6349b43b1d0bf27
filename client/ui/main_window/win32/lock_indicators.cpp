#include "client/ui/main_window/win32/lock_indicators.h"

#include <chrono>

namespace tw3::ui {

void LockIndicators::Start(const Buttons& buttons, const win32::SheetLooks& on, const win32::SheetLooks& off) {
    thread_ =
        std::thread([this, b = std::array{buttons.num, buttons.caps, buttons.scroll}, on, off] { Main(b, on, off); });
}

void LockIndicators::Main(std::array<win32::SkinButton*, 3> buttons, win32::SheetLooks on, win32::SheetLooks off) {
    constexpr int keys[3] = {VK_NUMLOCK, VK_CAPITAL, VK_SCROLL};
    bool seen[3] = {};
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
        for (size_t i = 0; i < 3; ++i) {
            const bool lit = (GetKeyState(keys[i]) & 1) != 0;
            if (lit == seen[i]) continue;
            seen[i] = lit;
            if (!buttons[i]) continue;
            buttons[i]->SetPictures(lit ? on : off);
            buttons[i]->Redraw();
        }
    }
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
