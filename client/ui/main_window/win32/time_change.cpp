#include "client/ui/main_window/win32/time_change.h"

#include "client/ui/main_window/win32/main_window_messages.h"

namespace tw3::ui {

void TimeChange::Note(HWND window) {
    if (posted_ || stopped_) return;
    posted_ = PostMessageW(window, kMsgTimeChanged, kTagTimeChanged, 0) != FALSE;
}

bool TimeChange::OnMessage(HWND window, UINT message, WPARAM wParam) {
    switch (message) {
    case WM_TIMECHANGE: Note(window); return true;
    case kMsgTimeChanged:
        if (wParam != kTagTimeChanged) return true;
        posted_ = false;
        if (stopped_) return true;
        hooks_.report();
        ApplyWhenFree(window);
        return true;
    case WM_TIMER:
        if (wParam != kTimeChangeTimer) return false;
        if (stopped_) KillTimer(window, kTimeChangeTimer);
        else ApplyWhenFree(window);
        return true;
    default: return false;
    }
}

void TimeChange::ApplyWhenFree(HWND window) {
    if (hooks_.busy()) {
        SetTimer(window, kTimeChangeTimer, 250, nullptr);
        return;
    }
    KillTimer(window, kTimeChangeTimer);
    hooks_.apply();
}

void TimeChange::Stop(HWND window) noexcept {
    stopped_ = true;
    if (window) KillTimer(window, kTimeChangeTimer);
}

} // namespace tw3::ui
