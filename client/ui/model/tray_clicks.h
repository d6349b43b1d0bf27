// When a left click on the tray icon acts. It waits for the double-click time: a double click
// within it opens the window instead, so the single click's menu never shows under it. Times are
// milliseconds of any steady clock.
#pragma once

#include <cstdint>

namespace tw3::ui {

class TrayClicks {
public:
    // A button-down: the single click is due once `doubleClickMs` have passed from `nowMs`.
    void Down(uint64_t nowMs, uint32_t doubleClickMs) noexcept {
        pending_ = true;
        due_ = nowMs + doubleClickMs;
    }
    void DoubleClick() noexcept { pending_ = false; }
    // True once, when the waiting single click is due at `nowMs`.
    bool Fire(uint64_t nowMs) noexcept {
        if (!pending_ || nowMs < due_) return false;
        pending_ = false;
        return true;
    }
    bool Pending() const noexcept { return pending_; }
    // Milliseconds from `nowMs` until the click is due (0 when due or none waits).
    uint32_t Remaining(uint64_t nowMs) const noexcept {
        return pending_ && nowMs < due_ ? static_cast<uint32_t>(due_ - nowMs) : 0;
    }

private:
    bool pending_ = false;
    uint64_t due_ = 0;
};

} // namespace tw3::ui
