#include "client/engine/session_state.h"

namespace tw3::engine {

SessionStep SessionState::OnEvent(uint32_t event) noexcept {
    const bool wasWithdrawn = Withdrawn();
    switch (event) {
    case kSessionConsoleConnect: connected_ = true; break;
    case kSessionConsoleDisconnect: connected_ = false; break;
    case kSessionLock: unlocked_ = false; break;
    case kSessionUnlock: unlocked_ = true; break;
    default: return SessionStep::None; // remote connects, logons and the like change neither
    }
    if (Withdrawn() == wasWithdrawn) return SessionStep::None;
    return wasWithdrawn ? SessionStep::Restore : SessionStep::Withdraw;
}

} // namespace tw3::engine
