// Dispatch of the keys the driver signals: entry n of the table is key n % 104's press (n < 104)
// or release. A press acts on the key's binding; a remapped key's release lets go of what its
// press sent.
#pragma once

#include <atomic>

#include "client/engine/driver_key_table.h"
#include "client/engine/engine_ports.h"
#include "client/engine/key_actions.h"
#include "client/engine/macro_player.h"
#include "client/engine/runtime_table.h"

namespace tw3::engine {

class KeyDispatch {
public:
    KeyDispatch(RuntimeTable& runtime, KeyActions& actions, MacroPlayer& player) noexcept
        : runtime_(runtime), actions_(actions), player_(player) {}
    KeyDispatch(const KeyDispatch&) = delete;
    KeyDispatch& operator=(const KeyDispatch&) = delete;

    // n: entry number 0..207 as the wait returned it.
    void HandleKeyEvent(int n) noexcept;
    // RunProgram, PlayMacro, StopMacro and TypeText; the caller holds the RuntimeLock.
    void Act(const KeyBinding& binding) noexcept;
    bool IsKeyDown(int keyIndex) const noexcept { return keyDown_[keyIndex].load() != 0; }

    // With the RuntimeLock held: after a compile, lets go of the targets whose key the driver no
    // longer signals; and lets go of every target held.
    void ReleaseTargetsNoLongerSignalled() noexcept;
    void ReleaseHeldTargets() noexcept;
    // Every key counts as up (the driver's table changed, so no release may follow).
    void ForgetKeysDown() noexcept;

private:
    RuntimeTable& runtime_;
    KeyActions& actions_;
    MacroPlayer& player_;
    std::atomic<int> keyDown_[kBindableKeyCount] = {};
    KeyCode heldTarget_[kBindableKeyCount] = {}; // the target a key's press sent, under the RuntimeLock
};

} // namespace tw3::engine
