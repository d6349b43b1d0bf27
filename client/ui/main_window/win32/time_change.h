// What the main window does when the system's time changes: the bank report goes out again at
// once, then the profile is applied. Windows sends WM_TIMECHANGE to the top-level windows, straight
// to their procedure; a program that changed the time may post it as well, and a dialog's or box's
// own loop dispatches it too. However it comes, one change is acted on once; the Apply waits while
// a dialog edits the profile or a menu or box of ours runs.
#pragma once

#include <functional>

#include "client/ui/win32/winapi.h"

namespace tw3::ui {

class TimeChange {
public:
    struct Hooks {
        std::function<bool()> busy;   // a dialog, menu or box of ours runs
        std::function<void()> report; // the bank report, at once
        std::function<void()> apply;  // the Apply, once nothing is busy
    };
    explicit TimeChange(Hooks hooks) : hooks_(std::move(hooks)) {}

    // A WM_TIMECHANGE for `window`, however it came.
    void Note(HWND window);
    // The window's own messages and timer of a change: true when `message` was one.
    bool OnMessage(HWND window, UINT message, WPARAM wParam);
    // The client is shutting down: nothing more is done.
    void Stop(HWND window) noexcept;

private:
    void ApplyWhenFree(HWND window);

    Hooks hooks_;
    bool posted_ = false;
    bool stopped_ = false;
};

} // namespace tw3::ui
