/*
 * Turns key codes and binding texts into calls on the injection and Kemdo function tables. Send
 * passes codes below kFirstSpecialTarget to SendAsKey and looks up the others in the special rows.
 * Each function pointer is tested before use, so an entry that was not loaded makes its action a
 * silent no-op.
 */
#include "client/engine/key_actions.h"

#include "client/engine/key_targets.h"
#include "common/kemdo_codes.h"

namespace tw3::engine {

void KeyActions::SendAsKey(KeyCode code, int action) noexcept {
    if (injection_.VKSendWinMakeCodeSingle_KB)
        injection_.VKSendWinMakeCodeSingle_KB(link_.KeyboardHandle(), code, static_cast<uint32_t>(action));
}

void KeyActions::Send(KeyCode code, int action) noexcept {
    if (code < kFirstSpecialTarget) {
        SendAsKey(code, action);
        return;
    }
    // Mouse buttons and window functions: handled here in every case, never sent as a key.
    const SpecialTarget* target = SpecialTargetOf(code);
    // A code past the last row, such as 0x17F, has no function and is dropped, not sent as a key.
    if (!target) return;
    const bool press = action == kKeyPress;
    switch (target->action) {
    case TargetAction::MouseButton: {
        MouseAction a{};
        a.kind = kMouseActionButtons;
        a.mode = 0;
        a.target = static_cast<uint16_t>(press ? target->press : target->release);
        if (injection_.VKSendKeyAction_MU) injection_.VKSendKeyAction_MU(link_.MouseHandle(), &a);
        break;
    }
    case TargetAction::DoubleClick:
        if (press && injection_.LeftClick) injection_.LeftClick(2);
        break;
    case TargetAction::Kemdo:
        if (press && kemdo_.Kemdo) kemdo_.Kemdo(target->press);
        break;
    case TargetAction::Chord:
        // Both functions are needed before the first call, otherwise Control could go down with no
        // way to lift it. The press types the whole chord, so the release has nothing to do.
        if (!press || !injection_.KeyDown || !injection_.KeyUp) break;
        injection_.KeyDown(kVirtualKeyLeftControl, 1);
        injection_.KeyDown(target->press, 1);
        injection_.KeyUp(target->press, 1);
        injection_.KeyUp(kVirtualKeyLeftControl, 1);
        break;
    }
}

void KeyActions::StartText(bool program, const std::u16string& text) noexcept {
    if (kemdo_.Kemdo2) kemdo_.Kemdo2(program ? kemdo::kCodeStartProgram : kemdo::kCodeTypeText, text.c_str(), 0);
}

void KeyActions::ReleaseVirtualKeysDown(KeyStatePort& keyState) noexcept {
    if (!injection_.KeyUp) return;
    for (int vk = 0; vk < 256; ++vk)
        if (keyState.IsDown(static_cast<uint8_t>(vk))) injection_.KeyUp(static_cast<uint32_t>(vk), 1);
}

} // namespace tw3::engine
