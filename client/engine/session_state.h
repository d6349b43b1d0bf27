// Which session changes withdraw the key table from the driver and which one puts it back: the
// table stands only while the session is both connected to the console and unlocked. Fast user
// switching sends lock, disconnect, connect, unlock; a remote takeover sends disconnect, and the
// return to the console connect and then unlock: each condition is kept on its own, so no single
// event (the connect at the credential screen, say) brings the table back early.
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
    bool Withdrawn() const noexcept { return !(connected_ && unlocked_); }

private:
    // The client starts in a session that is at the console and unlocked (a logon starts it).
    bool connected_ = true;
    bool unlocked_ = true;
};

} // namespace tw3::engine
