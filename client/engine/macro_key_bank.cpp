#include "client/engine/macro_key_bank.h"

#include <cstring>

#include "common/bytes.h"
#include "common/checksum.h"
#include "common/crelink_notification.h"
#include "common/protocol.h"

namespace tw3::engine {

namespace {

// Crelink.dll calls back through a plain function: the bank whose read is open takes the call.
std::atomic<MacroKeyBank*> gNotifyTarget{nullptr};

int TW3_STDCALL MacroKeyCallback(void* notification) {
    MacroKeyBank* bank = gNotifyTarget.load();
    return bank ? bank->HandleNotification(notification) : 1;
}

uint32_t CallbackValue() noexcept { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&MacroKeyCallback)); }

} // namespace

// On false, kind and tag may already be filled in, so the outputs count only on true. Report bytes
// 05 01 give the value 0x0105.
bool ReadNotification(const void* notification, uint32_t& kind, uint32_t& tag, uint16_t& value) noexcept {
    if (!notification) return false;
    CrelinkNotification n;
    std::memcpy(&n, notification, sizeof n);
    kind = n.kind;
    if (!n.request) return false;
    CrelinkRequestRecord request;
    std::memcpy(&request, n.request, sizeof request);
    tag = request.tag;
    if (!request.transfer) return false;
    CrelinkTransferRecord transfer;
    std::memcpy(&transfer, request.transfer, sizeof transfer);
    if (!transfer.bytes) return false;
    value = ReadLe16(transfer.bytes);
    return true;
}

void MacroKeyBank::WriteBankReport() noexcept {
    std::lock_guard<std::mutex> guard(requestLock_);
    // The previous request is deleted before its id is replaced, so at most one LED request is
    // tracked.
    if (crelink_.DeleteRequestFromUnitId) crelink_.DeleteRequestFromUnitId(ledRequestId_);
    const uint8_t data[2] = {kBankReportId, bankByte_.load()};
    uint32_t id = 0;
    if (crelink_.RequestStatusWrite)
        crelink_.RequestStatusWrite(&kSelectorKeyboardLeds, &MacroKeyCallback, kLedRequestTag, data, 2,
                                    CrelinkCheckSum(kSelectorKeyboardLeds, CallbackValue(), kLedRequestTag, data, 2),
                                    &id);
    ledRequestId_ = id;
}

void MacroKeyBank::OpenRead() noexcept {
    // Set before the read is requested, so a notification that arrives at once already finds its
    // bank.
    gNotifyTarget.store(this);
    std::lock_guard<std::mutex> guard(requestLock_);
    if (crelink_.DeleteRequestFromUnitId) crelink_.DeleteRequestFromUnitId(readRequestId_);
    uint32_t id = 0;
    if (crelink_.RequestAsyncRead)
        crelink_.RequestAsyncRead(&kSelectorKeyboardKeys, &MacroKeyCallback, kKeysRequestTag,
                                  CrelinkCheckSum(kSelectorKeyboardKeys, CallbackValue(), kKeysRequestTag), &id);
    readRequestId_ = id;
}

void MacroKeyBank::EndRequests() noexcept {
    // Stored first because WriteBankReport sends whatever bankByte_ holds.
    bankByte_.store(kBankReportEnded);
    WriteBankReport();
    if (crelink_.DeleteRequestFromHandle) crelink_.DeleteRequestFromHandle(&MacroKeyCallback);
    Detach();
}

void MacroKeyBank::Detach() noexcept {
    MacroKeyBank* self = this;
    // Clears the target only while it is still this bank; another bank that has opened its read
    // since stays registered.
    gNotifyTarget.compare_exchange_strong(self, nullptr);
}

int MacroKeyBank::HandleNotification(const void* notification) noexcept {
    uint32_t kind = 0, tag = 0;
    uint16_t value = 0;
    if (ReadNotification(notification, kind, tag, value) && kind == kNotifyReportReceived && tag == kKeysRequestTag)
        HandleReport(value);
    return 1;
}

void MacroKeyBank::Withdraw() noexcept { withdrawn_.store(true); }

void MacroKeyBank::Restore() noexcept {
    withdrawn_.store(false);
    WriteBankReport();
}

void MacroKeyBank::HandleReport(uint16_t value) noexcept {
    if (value == kMacroKeyReportBank) {
        if (withdrawn_.load()) return;
        if (ui_.IsEditingMacroKey()) {
            ui_.ShowTopMostMessage(kMessageEditingMacroKey);
            return;
        }
        bankByte_.fetch_xor(1);
        WriteBankReport();
        ui_.ShowMacroKeyBank(Bank());
        return;
    }
    if (IsMacroKeyReport(value)) {
        const int i = value - kMacroKeyReportFirst + (Bank() ? kMacroKeysPerBank : 0);
        std::lock_guard<std::recursive_mutex> guard(runtime_.Lock());
        // Read under the lock: a withdrawal sets the flag first and then takes the lock to let go of
        // what the keys hold, so a press either comes before that release or does nothing.
        if (withdrawn_.load()) return;
        held_[i].store(1);
        const ProfileBlock* block = runtime_.Block();
        if (!block) return;
        const KeyBinding binding = block->bindings[kMacroKeySlotFirst + i];
        if (binding.kind == static_cast<uint16_t>(BindingKind::RemapKey)) {
            const KeyCode target = static_cast<KeyCode>(binding.payload & 0xFFFF);
            if (heldTarget_[i] && heldTarget_[i] != target) actions_.SendAsKey(heldTarget_[i], kKeyRelease);
            actions_.SendAsKey(target, kKeyPress);
            heldTarget_[i] = target;
            return;
        }
        dispatch_.Act(binding);
        return;
    }
    if (value == kMacroKeyReportRelease) {
        for (int i = 0; i < kSlots; ++i) {
            if (!held_[i].load()) continue;
            {
                std::lock_guard<std::recursive_mutex> guard(runtime_.Lock());
                // What the press sent is released, whichever bank is selected now.
                if (heldTarget_[i]) actions_.SendAsKey(heldTarget_[i], kKeyRelease);
                heldTarget_[i] = 0;
            }
            held_[i].store(0);
        }
    }
}

// Uses SendAsKey because the presses did. held_ stays set, but a later release report finds no
// target and sends nothing.
void MacroKeyBank::ReleaseHeldTargets() noexcept {
    for (KeyCode& target : heldTarget_) {
        if (target) actions_.SendAsKey(target, kKeyRelease);
        target = 0;
    }
}

} // namespace tw3::engine
