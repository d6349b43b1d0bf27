// Which session changes withdraw the key table from the driver and which one puts it back: a
// locked or disconnected console gets no table, and only the event that undoes the last
// withdrawing one (unlock after lock, connect after disconnect) restores it.
#pragma once

#include <cstdint>

namespace tw3::engine {

// The session events of WM_WTSSESSION_CHANGE that matter here.
inline constexpr uint32_t kSessionConsoleConnect = 1;
inline constexpr uint32_t kSessionConsoleDisconnect = 2;
inline constexpr uint32_t kSessionLock = 7;
inline constexpr uint32_t kSessionUnlock = 8;

enum class SessionStep { None, Withdraw, Restore };

class SessionState {
public:
    SessionStep OnEvent(uint32_t event) noexcept;
    bool Withdrawn() const noexcept { return withdrawn_; }

private:
    bool withdrawn_ = false;
    uint32_t restoringEvent_ = kSessionUnlock;
};

} // namespace tw3::engine
