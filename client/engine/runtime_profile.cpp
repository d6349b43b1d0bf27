// The engine's copy of the applied profile and the table handed to the driver.
#include <cstring>
#include <new>

#include "client/engine/engine.h"
#include "common/bytes.h"
#include "common/protocol.h"

namespace tw3::engine {

namespace {
bool SignalsKey(uint16_t kind) {
    return kind >= static_cast<uint16_t>(BindingKind::RemapKey) && kind <= static_cast<uint16_t>(BindingKind::TypeText);
}

// Shutdown must not wait for ever on a thread stuck inside an action with the lock held.
bool LockWithin(std::unique_lock<std::recursive_mutex>& guard, uint32_t timeoutMs) {
    if (timeoutMs == kWaitForever) {
        guard.lock();
        return true;
    }
    for (uint32_t waited = 0; !guard.try_lock(); ++waited) {
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

bool Engine::CreateKeyEvents() noexcept {
    bool all = true;
    for (int n = 0; n < kKeyEventCount; ++n) {
        if (!keyEvents_[n]) keyEvents_[n] = ports_.events.CreateNamedEvent(KeyEventName(n));
        all = all && keyEvents_[n] != 0;
    }
    return all;
}

void Engine::CloseKeyEvents() noexcept {
    for (Handle& h : keyEvents_) {
        if (h) ports_.events.CloseEvent(h);
        h = 0;
    }
}

void Engine::BuildDriverKeyTable() noexcept {
    {
        std::lock_guard<std::recursive_mutex> guard(runtimeLock_);
        CompileDriverKeyTable(table_, runtime_.block.get(), keyEvents_);
        ReleaseTargetsNoLongerSignalled();
    }
    for (auto& down : keyDown_) down.store(0);
}

// A key whose new binding no longer makes the driver signal its release would leave the target
// that its press sent held down for good; let go of it now.
void Engine::ReleaseTargetsNoLongerSignalled() noexcept {
    for (int k = 0; k < kBindableKeyCount; ++k) {
        if (!heldTarget_[k]) continue;
        const uint16_t kind = runtime_.block ? runtime_.block->bindings[SlotOfCode(kBindableKeys[k])].kind : 0;
        if (SignalsKey(kind)) continue;
        SendKeyAction(heldTarget_[k], 1);
        heldTarget_[k] = 0;
    }
}

void Engine::ReleaseHeldTargets() noexcept {
    std::lock_guard<std::recursive_mutex> guard(runtimeLock_);
    for (KeyCode& target : heldTarget_) {
        if (target) SendKeyAction(target, 1);
        target = 0;
    }
    for (KeyCode& target : macroHeldTarget_) {
        if (target && libs_.injection.VKSendWinMakeCodeSingle_KB)
            libs_.injection.VKSendWinMakeCodeSingle_KB(keyboardHandle_.load(), target, 1);
        target = 0;
    }
    for (auto& down : keyDown_) down.store(0);
}

void Engine::PushDriverKeyTable() noexcept {
    if (!OpenLink()) return;
    std::lock_guard<std::recursive_mutex> guard(runtimeLock_);
    BuildDriverKeyTable();
    SendCommand(kIoctlSetKeyTable, &table_, sizeof table_, nullptr, 0);
    tableWithdrawn_ = false;
}

bool Engine::ClearDriverKeyTable(uint32_t lockTimeoutMs) noexcept {
    if (OpenLink()) SendCommand(kIoctlSetKeyTable, nullptr, 0, nullptr, 0);
    std::unique_lock<std::recursive_mutex> guard(runtimeLock_, std::defer_lock);
    if (!LockWithin(guard, lockTimeoutMs)) return false;
    // The driver signals no release of a key from now on, so nothing may be pressed after this
    // point either: a press still waiting in the dispatcher's queue is dropped.
    tableWithdrawn_ = true;
    ReleaseHeldTargets();
    return true;
}

DriverKeyTable Engine::TableCopy() noexcept {
    std::lock_guard<std::recursive_mutex> guard(runtimeLock_);
    return table_;
}

int Engine::ApplyRuntimeProfile(const EditingProfileView& editing) noexcept {
    std::lock_guard<std::recursive_mutex> guard(runtimeLock_);
    runtime_.block.reset();
    std::vector<MacroRecord>().swap(runtime_.macros);
    std::vector<uint8_t>().swap(runtime_.pool.bytes);

    bool built = false;
    do {
        if (!Allow(sizeof(ProfileBlock))) break;
        std::unique_ptr<ProfileBlock> block(new (std::nothrow) ProfileBlock);
        if (!block) break;
        if (editing.block) std::memcpy(block.get(), editing.block, sizeof(ProfileBlock));
        else std::memset(block.get(), 0, sizeof(ProfileBlock));
        FinishHeader(block->header, editing.macroCount, editing.textBytes, 0);

        const size_t macroBytes = size_t{editing.macroCount} * sizeof(MacroRecord);
        if (!Allow(macroBytes)) break;
        std::vector<MacroRecord> macros;
        std::vector<uint8_t> pool;
        try {
            if (editing.macros) macros.assign(editing.macros, editing.macros + editing.macroCount);
            if (!Allow(editing.textBytes)) break;
            pool.resize(editing.textBytes);
        } catch (const std::bad_alloc&) {
            break;
        }

        uint32_t offset = 0;
        for (int slot = 0; slot < kBindingCount && editing.texts && editing.textSizes; ++slot) {
            const uint32_t size = editing.textSizes[slot];
            const char16_t* text = editing.texts[slot];
            if (size == 0 || !text || size > pool.size() - offset) continue;
            const uint16_t kind = editing.block ? editing.block->bindings[slot].kind : 0;
            if (kind != static_cast<uint16_t>(BindingKind::RunProgram) &&
                kind != static_cast<uint16_t>(BindingKind::TypeText))
                continue;
            for (uint32_t unit = 0; unit < size / 2; ++unit) WriteLe16(&pool[offset + 2 * unit], text[unit]);
            block->bindings[slot].payload = offset;
            editing.block->bindings[slot].payload = offset;
            offset += size;
        }
        runtime_.block = std::move(block);
        runtime_.macros = std::move(macros);
        runtime_.pool.bytes = std::move(pool);
        built = true;
    } while (false);

    if (!built) {
        runtime_.block.reset();
        std::vector<MacroRecord>().swap(runtime_.macros);
        std::vector<uint8_t>().swap(runtime_.pool.bytes);
    }
    // Also after a failure: the driver must stop dropping keys whose bindings are gone, so that
    // every key really behaves as Default.
    PushDriverKeyTable();
    return built ? 1 : 0;
}

bool Engine::FreeRuntimeProfile(uint32_t timeoutMs) noexcept {
    std::unique_lock<std::recursive_mutex> guard(runtimeLock_, std::defer_lock);
    // A dispatcher left stuck inside an action keeps the lock; shutdown does not wait for it.
    if (!LockWithin(guard, timeoutMs)) return false;
    runtime_.block.reset();
    std::vector<MacroRecord>().swap(runtime_.macros);
    std::vector<uint8_t>().swap(runtime_.pool.bytes);
    return true;
}

void Engine::OnSessionChange(uint32_t event) noexcept {
    constexpr uint32_t kConsoleConnect = 1, kConsoleDisconnect = 2, kSessionLock = 7, kSessionUnlock = 8;
    switch (event) {
    case kConsoleDisconnect:
    case kSessionLock:
        restoringEvent_ = event == kSessionLock ? kSessionUnlock : kConsoleConnect;
        if (!withdrawn_) {
            ClearDriverKeyTable();
            withdrawn_ = true;
        }
        break;
    case kConsoleConnect:
    case kSessionUnlock:
        if (withdrawn_ && restoringEvent_ == event) {
            PushDriverKeyTable();
            withdrawn_ = false;
        }
        break;
    default: break;
    }
}

} // namespace tw3::engine
