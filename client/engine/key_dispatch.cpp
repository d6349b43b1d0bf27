// Dispatch of the keys the driver signals and of the keyboard's macro keys, and the routine that
// turns one key code into injected input.
#include <cstring>

#include "client/engine/engine.h"
#include "client/engine/key_targets.h"
#include "common/bytes.h"
#include "common/checksum.h"
#include "common/crelink_notification.h"
#include "common/kemdo_codes.h"
#include "common/macro_key_reports.h"
#include "common/protocol.h"

namespace tw3::engine {

namespace {

std::atomic<Engine*> gNotifyTarget{nullptr};

int TW3_STDCALL MacroKeyCallback(void* notification) {
    Engine* engine = gNotifyTarget.load();
    return engine ? engine->HandleNotification(notification) : 1;
}

uint32_t CallbackValue() noexcept { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&MacroKeyCallback)); }

} // namespace

int WaitAnyKeyEvent(EventPort& events, int count, const Handle* handles) noexcept {
    if (count <= 0) return -1;
    for (;;) {
        for (int first = 0; first < count; first += 64) {
            const int group = std::min(64, count - first);
            const int r = events.WaitAny(handles + first, group, 15);
            if (r >= 0) return first + r;
            if (r == kWaitFailed) return -1;
        }
    }
}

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

void Engine::SendKeyAction(KeyCode code, int action) noexcept {
    const InjectionFunctions& inj = libs_.injection;
    if (code < kFirstSpecialTarget) {
        if (inj.VKSendWinMakeCodeSingle_KB) inj.VKSendWinMakeCodeSingle_KB(keyboardHandle_.load(), code, action);
        return;
    }
    // Mouse buttons and window functions: handled here in every case, never sent as a key.
    const SpecialTarget* target = SpecialTargetOf(code);
    if (!target) return;
    const bool press = action == 0;
    switch (target->action) {
    case TargetAction::MouseButton: {
        MouseAction a{};
        a.kind = kMouseActionButtons;
        a.mode = 0;
        a.target = static_cast<uint16_t>(press ? target->press : target->release);
        if (inj.VKSendKeyAction_MU) inj.VKSendKeyAction_MU(mouseHandle_.load(), &a);
        break;
    }
    case TargetAction::DoubleClick:
        if (press && inj.LeftClick) inj.LeftClick(2);
        break;
    case TargetAction::Kemdo:
        if (press && libs_.kemdo.Kemdo) libs_.kemdo.Kemdo(target->press);
        break;
    case TargetAction::Chord:
        if (!press || !inj.KeyDown || !inj.KeyUp) break;
        inj.KeyDown(kVirtualKeyLeftControl, 1);
        inj.KeyDown(target->press, 1);
        inj.KeyUp(target->press, 1);
        inj.KeyUp(kVirtualKeyLeftControl, 1);
        break;
    }
}

void Engine::ActOnBinding(const KeyBinding& binding) noexcept {
    switch (static_cast<BindingKind>(binding.kind)) {
    case BindingKind::RunProgram:
    case BindingKind::TypeText: {
        std::u16string text;
        // A pool that could not be built, or an offset outside it, skips the action.
        if (!runtime_.pool.TextAt(binding.payload, text) || !libs_.kemdo.Kemdo2) return;
        libs_.kemdo.Kemdo2(binding.kind == static_cast<uint16_t>(BindingKind::RunProgram) ? kemdo::kCodeStartProgram
                                                                                          : kemdo::kCodeTypeText,
                           text.c_str(), 0);
        break;
    }
    case BindingKind::PlayMacro: QueueMacro(static_cast<uint16_t>(binding.payload & 0xFFFF), false); break;
    case BindingKind::StopMacro: StopMacros(); break;
    default: break;
    }
}

void Engine::HandleKeyEvent(int n) noexcept {
    if (n < 0 || n >= kKeyEventCount) return;
    const int k = n % kBindableKeyCount;
    if (n >= kBindableKeyCount) {
        keyDown_[k].store(0);
        std::lock_guard<std::recursive_mutex> guard(runtimeLock_);
        // The release lets go of what the press sent, even when a profile applied in between
        // binds the key differently.
        if (heldTarget_[k]) SendKeyAction(heldTarget_[k], 1);
        heldTarget_[k] = 0;
        return;
    }
    if (keyDown_[k].exchange(1)) return; // auto-repeat
    std::lock_guard<std::recursive_mutex> guard(runtimeLock_);
    if (!runtime_.block || tableWithdrawn_) return;
    const KeyBinding binding = runtime_.block->bindings[SlotOfCode(kBindableKeys[k])];
    const KeyCode target = static_cast<KeyCode>(binding.payload & 0xFFFF);
    const bool remap = binding.kind == static_cast<uint16_t>(BindingKind::RemapKey);
    if (heldTarget_[k] && !(remap && heldTarget_[k] == target)) {
        SendKeyAction(heldTarget_[k], 1);
        heldTarget_[k] = 0;
    }
    if (remap) {
        SendKeyAction(target, 0);
        heldTarget_[k] = target;
        return;
    }
    ActOnBinding(binding);
}

void Engine::WriteBankReport() noexcept {
    std::lock_guard<std::mutex> guard(bankLock_);
    const CrelinkFunctions& c = libs_.crelink;
    if (c.DeleteRequestFromUnitId) c.DeleteRequestFromUnitId(ledRequestId_);
    const uint8_t data[2] = {kBankReportId, bankByte_.load()};
    uint32_t id = 0;
    if (c.RequestStatusWrite)
        c.RequestStatusWrite(&kSelectorKeyboardLeds, &MacroKeyCallback, kLedRequestTag, data, 2,
                             CrelinkCheckSum(kSelectorKeyboardLeds, CallbackValue(), kLedRequestTag, data, 2), &id);
    ledRequestId_ = id;
}

void Engine::OpenMacroKeyRead() noexcept {
    gNotifyTarget.store(this);
    std::lock_guard<std::mutex> guard(bankLock_);
    const CrelinkFunctions& c = libs_.crelink;
    if (c.DeleteRequestFromUnitId) c.DeleteRequestFromUnitId(readRequestId_);
    uint32_t id = 0;
    if (c.RequestAsyncRead)
        c.RequestAsyncRead(&kSelectorKeyboardKeys, &MacroKeyCallback, kKeysRequestTag,
                           CrelinkCheckSum(kSelectorKeyboardKeys, CallbackValue(), kKeysRequestTag), &id);
    readRequestId_ = id;
}

void Engine::EndMacroKeyRequests() noexcept {
    bankByte_.store(kBankReportEnded);
    WriteBankReport();
    if (libs_.crelink.DeleteRequestFromHandle) libs_.crelink.DeleteRequestFromHandle(&MacroKeyCallback);
    DetachNotifications();
}

void Engine::DetachNotifications() noexcept {
    Engine* self = this;
    gNotifyTarget.compare_exchange_strong(self, nullptr);
}

int Engine::HandleNotification(const void* notification) noexcept {
    uint32_t kind = 0, tag = 0;
    uint16_t value = 0;
    if (ReadNotification(notification, kind, tag, value) && kind == kNotifyReportReceived && tag == kKeysRequestTag)
        HandleMacroKeyReport(value);
    return 1;
}

void Engine::HandleMacroKeyReport(uint16_t value) noexcept {
    if (value == kMacroKeyReportBank) {
        if (ports_.ui.IsEditingMacroKey()) {
            ports_.ui.ShowTopMostMessage(kMessageEditingMacroKey);
            return;
        }
        bankByte_.fetch_xor(1);
        WriteBankReport();
        ports_.ui.ShowMacroKeyBank(Bank());
        return;
    }
    const InjectionFunctions& inj = libs_.injection;
    if (IsMacroKeyReport(value)) {
        const int i = value - kMacroKeyReportFirst + (Bank() ? kMacroKeysPerBank : 0);
        macroHeld_[i].store(1);
        std::lock_guard<std::recursive_mutex> guard(runtimeLock_);
        if (!runtime_.block) return;
        const KeyBinding binding = runtime_.block->bindings[kMacroKeySlotFirst + i];
        if (binding.kind == static_cast<uint16_t>(BindingKind::RemapKey)) {
            const KeyCode target = static_cast<KeyCode>(binding.payload & 0xFFFF);
            if (macroHeldTarget_[i] && macroHeldTarget_[i] != target && inj.VKSendWinMakeCodeSingle_KB)
                inj.VKSendWinMakeCodeSingle_KB(keyboardHandle_.load(), macroHeldTarget_[i], 1);
            if (inj.VKSendWinMakeCodeSingle_KB) inj.VKSendWinMakeCodeSingle_KB(keyboardHandle_.load(), target, 0);
            macroHeldTarget_[i] = target;
            return;
        }
        ActOnBinding(binding);
        return;
    }
    if (value == kMacroKeyReportRelease) {
        for (int i = 0; i < kMacroKeySlotCount; ++i) {
            if (!macroHeld_[i].load()) continue;
            {
                std::lock_guard<std::recursive_mutex> guard(runtimeLock_);
                // What the press sent is released, whichever bank is selected now.
                if (macroHeldTarget_[i] && inj.VKSendWinMakeCodeSingle_KB)
                    inj.VKSendWinMakeCodeSingle_KB(keyboardHandle_.load(), macroHeldTarget_[i], 1);
                macroHeldTarget_[i] = 0;
            }
            macroHeld_[i].store(0);
        }
    }
}

// --- Dispatcher thread ---------------------------------------------------------------------------
// The driver's 208 events are watched by four waiters, each blocking on the press and the
// release events of the same 26 keys (52 handles and a stop event), so a signalled event is seen
// at once rather than after up to four 15 ms group waits. A waiter reports the lowest signalled
// handle first and presses come before releases in its list, so a release is never queued ahead
// of the press that it follows.
void Engine::StartDispatcher() {
    dispatcherStop_.store(0);
    dispatcherExited_.store(0);
    if (!waiterStop_) waiterStop_ = ports_.events.CreateNamedEvent(u"");
    dispatcher_ = std::thread([this] { DispatcherMain(); });
}

void Engine::GroupWaiter(int group) noexcept {
    constexpr int kPerGroup = kBindableKeyCount / 4;
    Handle handles[2 * kPerGroup + 1];
    int entries[2 * kPerGroup];
    for (int j = 0; j < kPerGroup; ++j) {
        const int k = group * kPerGroup + j;
        handles[j] = keyEvents_[k];
        entries[j] = k;
        handles[kPerGroup + j] = keyEvents_[kBindableKeyCount + k];
        entries[kPerGroup + j] = kBindableKeyCount + k;
    }
    handles[2 * kPerGroup] = waiterStop_;
    while (!dispatcherStop_.load()) {
        const int r = ports_.events.WaitAny(handles, 2 * kPerGroup + 1, kWaitForever);
        if (dispatcherStop_.load() || r == 2 * kPerGroup) break;
        if (r < 0) {
            if (SleepStoppable(1000, dispatcherStop_)) break;
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(signalLock_);
            signalQueue_.push_back(entries[r]);
        }
        signalled_.notify_one();
    }
    // The stop event is auto-reset: pass it on to the next waiter.
    ports_.events.SetEvent(waiterStop_);
}

void Engine::DispatcherMain() noexcept {
    while (!OpenLink()) {
        if (SleepStoppable(100, dispatcherStop_)) {
            dispatcherExited_.store(1);
            return;
        }
    }
    PushDriverKeyTable();
    for (int g = 0; g < 4; ++g) waiters_[g] = std::thread([this, g] { GroupWaiter(g); });
    for (;;) {
        int n;
        {
            std::unique_lock<std::mutex> lock(signalLock_);
            signalled_.wait(lock, [this] { return !signalQueue_.empty() || dispatcherStop_.load(); });
            if (dispatcherStop_.load()) break;
            n = signalQueue_.front();
            signalQueue_.pop_front();
        }
        HandleKeyEvent(n);
    }
    ports_.events.SetEvent(waiterStop_);
    for (auto& w : waiters_)
        if (w.joinable()) w.join();
    dispatcherExited_.store(1);
}

bool Engine::StopDispatcher(uint32_t timeoutMs) noexcept {
    if (!dispatcher_.joinable() && !dispatcherLeft_) return true;
    {
        std::lock_guard<std::mutex> guard(signalLock_);
        dispatcherStop_.store(1);
    }
    signalled_.notify_all();
    ports_.events.SetEvent(waiterStop_);
    const uint64_t end = ports_.clock.NowUs() + uint64_t{timeoutMs} * 1000;
    while (!dispatcherExited_.load() && ports_.clock.NowUs() < end) ports_.clock.SleepMs(15);
    if (!dispatcherExited_.load()) {
        // Stuck inside an action: leave it to end with the process rather than wait forever.
        if (dispatcher_.joinable()) dispatcher_.detach();
        dispatcherLeft_ = true;
        return false;
    }
    if (dispatcher_.joinable()) dispatcher_.join();
    dispatcherLeft_ = false;
    return true;
}

} // namespace tw3::engine
