// Tells the window thread which program's window is in front, as it changes. The system's
// foreground event is followed where there is one, and then nothing is looked at in between:
// Windows sends the event on every change of the foreground. Where no hook can be set, or on a
// system known to set it but never send the event (Wine), the front window is looked at on a
// short timer instead; should an event come there after all, the timer stops.
#pragma once

#include <functional>
#include <string>

#include "client/ui/main_window/win32/main_window_messages.h"
#include "client/ui/win32/winapi.h"
#include "common/win32/owners.h"

namespace tw3::ui {

class ForegroundWatch {
public:
    // The image file name of the program in front ("game.exe"), and whether it is this process.
    using Handler = std::function<void(const std::u16string& programName, bool ownProcess)>;

    ForegroundWatch() = default;
    ForegroundWatch(const ForegroundWatch&) = delete;
    ForegroundWatch& operator=(const ForegroundWatch&) = delete;
    ~ForegroundWatch() { Stop(); }

    // On the window thread: the events arrive through its message loop. `timerWindow` carries
    // the polling timer where no hook could be set. Reports the window in front at once.
    bool Start(HWND timerWindow, Handler handler);
    void Stop();
    // For the timer's WM_TIMER of `kPollTimer`.
    void Poll();
    bool Polling() const { return polling_; }
    bool Running() const { return hook_ || polling_; }

    static constexpr UINT_PTR kPollTimer = kForegroundPollTimer;
    // Half the time a profile may take to follow the front (50 ms), so the look plus the switch
    // stay within it; the look is one call.
    static constexpr UINT kPollMs = 25;

    // The image file name of the process that owns `window`; empty when it cannot be told.
    static std::u16string ProgramOf(HWND window, bool* ownProcess);

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child, DWORD thread,
                                 DWORD time) noexcept;
    void Report(HWND window);
    void StopPolling();

    Handler handler_;
    tw3::win32::UniqueWinEventHook hook_;
    HWND timerWindow_ = nullptr;
    HWND lastFront_ = nullptr;
    bool polling_ = false;
};

} // namespace tw3::ui
