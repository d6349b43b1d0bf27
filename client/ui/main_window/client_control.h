// What the main window asks of the client that owns it (the composition root in client/app): the
// steps of start-up and shutdown that it drives from its messages, and the engine's state as the
// window shows it. The window never reaches the engine itself.
#pragma once

#include <cstdint>

namespace tw3::ui {

class ClientControl {
public:
    virtual ~ClientControl() = default;
    // From the window's initialisation: binds the libraries and starts the engine. False: a
    // required part is missing and the client ends quietly.
    virtual bool Start() noexcept = 0;
    // The exit's last step: the whole shutdown order.
    virtual void Shutdown() noexcept = 0;
    // The deferred initialisation is done: the engine may start asking for the keyboard.
    virtual void SetReady() noexcept = 0;
    // A session change; true when a restore of the key table found the engine busy and waits to
    // be tried again (RetryRestore, on a timer).
    virtual bool OnSessionChange(uint32_t event) noexcept = 0;
    // Tries the pending restore again; true when nothing is left to retry.
    virtual bool RetryRestore() noexcept = 0;
    virtual void OnTimeChange() noexcept = 0;
    // The session ends while a menu or box of ours still runs: what must not outlive the session
    // goes now (the macros, the key table and the bank report).
    virtual void EndSessionNow() noexcept = 0;
    // The session is ending (logoff, restart, shutdown): the shutdown starts no program then.
    virtual void NoteSessionEnding() noexcept = 0;
    // Whether the macro keys show bank B.
    virtual bool MacroBankB() noexcept = 0;
};

} // namespace tw3::ui
