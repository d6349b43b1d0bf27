#include "client/engine/key_dispatch.h"

namespace tw3::engine {

namespace {
bool SignalsKey(uint16_t kind) {
    return kind >= static_cast<uint16_t>(BindingKind::RemapKey) && kind <= static_cast<uint16_t>(BindingKind::TypeText);
}
} // namespace

void KeyDispatch::Act(const KeyBinding& binding) noexcept {
    switch (static_cast<BindingKind>(binding.kind)) {
    case BindingKind::RunProgram:
    case BindingKind::TypeText: {
        std::u16string text;
        // A pool that could not be built, or an offset outside it, skips the action.
        if (!runtime_.TextAt(binding.payload, text)) return;
        actions_.StartText(binding.kind == static_cast<uint16_t>(BindingKind::RunProgram), text);
        break;
    }
    case BindingKind::PlayMacro: player_.Queue(static_cast<uint16_t>(binding.payload & 0xFFFF), false); break;
    case BindingKind::StopMacro: player_.Stop(); break;
    default: break;
    }
}

void KeyDispatch::HandleKeyEvent(int n) noexcept {
    if (n < 0 || n >= kKeyEventCount) return;
    const int k = n % kBindableKeyCount;
    if (n >= kBindableKeyCount) {
        keyDown_[k].store(0);
        std::lock_guard<std::recursive_timed_mutex> guard(runtime_.Lock());
        // The release lets go of what the press sent, even when a profile applied in between
        // binds the key differently.
        if (heldTarget_[k]) actions_.Send(heldTarget_[k], kKeyRelease);
        heldTarget_[k] = 0;
        return;
    }
    if (keyDown_[k].exchange(1)) return; // auto-repeat
    std::lock_guard<std::recursive_timed_mutex> guard(runtime_.Lock());
    const ProfileBlock* block = runtime_.Block();
    if (!block || runtime_.TableWithdrawn()) return;
    const KeyBinding binding = block->bindings[SlotOfCode(kBindableKeys[k])];
    const KeyCode target = static_cast<KeyCode>(binding.payload & 0xFFFF);
    const bool remap = binding.kind == static_cast<uint16_t>(BindingKind::RemapKey);
    if (heldTarget_[k] && !(remap && heldTarget_[k] == target)) {
        actions_.Send(heldTarget_[k], kKeyRelease);
        heldTarget_[k] = 0;
    }
    if (remap) {
        actions_.Send(target, kKeyPress);
        heldTarget_[k] = target;
        return;
    }
    Act(binding);
}

// A key whose new binding no longer makes the driver signal its release would leave the target
// that its press sent held down for good; let go of it now.
void KeyDispatch::ReleaseTargetsNoLongerSignalled() noexcept {
    const ProfileBlock* block = runtime_.Block();
    for (int k = 0; k < kBindableKeyCount; ++k) {
        if (!heldTarget_[k]) continue;
        const uint16_t kind = block ? block->bindings[SlotOfCode(kBindableKeys[k])].kind : 0;
        if (SignalsKey(kind)) continue;
        actions_.Send(heldTarget_[k], kKeyRelease);
        heldTarget_[k] = 0;
    }
}

void KeyDispatch::ReleaseHeldTargets() noexcept {
    for (KeyCode& target : heldTarget_) {
        if (target) actions_.Send(target, kKeyRelease);
        target = 0;
    }
}

void KeyDispatch::ForgetKeysDown() noexcept {
    for (auto& down : keyDown_) down.store(0);
}

} // namespace tw3::engine
