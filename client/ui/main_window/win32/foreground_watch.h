// Tells the window thread which program's window is in front, as it changes. The system's
// foreground event is followed where there is one. Until the first event has come, the front
// window is also looked at on a short timer: some systems (Wine among them) set the hook but
// never send the event, and then the timer is all there is.
#pragma once

#include <functional>
#include <string>

#include "client/ui/win32/winapi.h"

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

    static constexpr UINT_PTR kPollTimer = 0x4667;
    // Short enough that a profile follows the front within a frame or two; the look is one call.
    static constexpr UINT kPollMs = 20;

    // The image file name of the process that owns `window`; empty when it cannot be told.
    static std::u16string ProgramOf(HWND window, bool* ownProcess);

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child, DWORD thread,
                                 DWORD time);
    void Report(HWND window);
    void StopPolling();

    Handler handler_;
    HWINEVENTHOOK hook_ = nullptr;
    HWND timerWindow_ = nullptr;
    HWND lastFront_ = nullptr;
    bool polling_ = false;
};

} // namespace tw3::ui
