#include "client/ui/model/tray_presence.h"

namespace tw3::ui {

bool TrayPresence::Attempt(bool modifyFirst) {
    shown_ = (modifyFirst && shell_.Notify(Call::Modify)) || shell_.Notify(Call::Add);
    return shown_;
}

void TrayPresence::Settle(uint64_t nowMs) {
    // A window of retries opens at the first refusal after the entry was wanted or the shell came
    // back, and is not stretched by later refusals: the client gives up 2 minutes after trying.
    if (shown_) retryUntil_ = 0;
    else if (retryUntil_ == 0) retryUntil_ = nowMs + kRetryForMs;
}

bool TrayPresence::Want(uint64_t nowMs) {
    wanted_ = true;
    retryUntil_ = 0;
    Attempt(false);
    Settle(nowMs);
    return shown_;
}

bool TrayPresence::Update(uint64_t nowMs) {
    if (!wanted_ || !shown_) return false;
    if (shell_.Notify(Call::Modify)) return true;
    // The shell lost the entry (or is hung): put it back as part of the retries.
    shown_ = false;
    Settle(nowMs);
    return false;
}

void TrayPresence::ShellRestarted(uint64_t nowMs) {
    if (!wanted_) return;
    // The new shell knows no entry, but one of ours may have reached it between its start and
    // this message: a modify first avoids a second icon.
    retryUntil_ = 0;
    Attempt(true);
    Settle(nowMs);
}

void TrayPresence::Tick(uint64_t nowMs) {
    if (!Retrying()) return;
    if (Attempt(true)) {
        retryUntil_ = 0;
        return;
    }
    if (nowMs >= retryUntil_) retryUntil_ = 0; // the last try of this window
}

void TrayPresence::Remove() {
    if (wanted_) shell_.Notify(Call::Delete);
    wanted_ = false;
    shown_ = false;
    retryUntil_ = 0;
}

} // namespace tw3::ui
