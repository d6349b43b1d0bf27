// The three lock-key indicators of the main window (Num, Caps and Scroll Lock): while the window
// shows, a thread looks at the keys' toggle states ten times a second and changes the pictures of
// a button whose state changed (the window thread paints it); while the window is hidden or
// minimised the thread sleeps until it shows again, so the tray costs nothing.
#pragma once

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/ui/win32/skin_button.h"

namespace tw3::ui {

class LockIndicators {
public:
    // The buttons by key: Num Lock, Caps Lock, Scroll Lock; each shows `on` or `off`.
    struct Buttons {
        win32::SkinButton* num = nullptr;
        win32::SkinButton* caps = nullptr;
        win32::SkinButton* scroll = nullptr;
    };
    LockIndicators() = default;
    ~LockIndicators() { Stop(); }
    LockIndicators(const LockIndicators&) = delete;
    LockIndicators& operator=(const LockIndicators&) = delete;

    void Start(const Buttons& buttons, const win32::SheetLooks& on, const win32::SheetLooks& off);
    // Whether the window shows (and is not minimised): only then are the lights looked at.
    void Show(bool shown);
    // Ends the thread before anything it touches goes; safe to call again.
    void Stop() noexcept;

private:
    void Main(std::array<win32::SkinButton*, 3> buttons, win32::SheetLooks on, win32::SheetLooks off);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool shown_ = false;
    std::thread thread_;
};

} // namespace tw3::ui
