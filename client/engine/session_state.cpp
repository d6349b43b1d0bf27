/*
 * Remembers whether the table is withdrawn and which event may bring it back; the caller carries
 * out the returned step.
 */
#include "client/engine/session_state.h"

namespace tw3::engine {

SessionStep SessionState::OnEvent(uint32_t event) noexcept {
    switch (event) {
    case kSessionConsoleDisconnect:
    case kSessionLock:
        // Updated even when already withdrawn: after lock, then disconnect, unlock gives None and
        // connect gives Restore.
        restoringEvent_ = event == kSessionLock ? kSessionUnlock : kSessionConsoleConnect;
        if (withdrawn_) return SessionStep::None;
        withdrawn_ = true;
        return SessionStep::Withdraw;
    case kSessionConsoleConnect:
    case kSessionUnlock:
        if (!withdrawn_ || restoringEvent_ != event) return SessionStep::None;
        withdrawn_ = false;
        return SessionStep::Restore;
    default: return SessionStep::None;
    }
}

} // namespace tw3::engine
