// The keyboard's macro keys M1..M5 in two banks: the standing read of their reports through
// Crelink.dll, the bank report that lights the bank's LED, and the action of each key.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "client/engine/key_actions.h"
#include "client/engine/key_dispatch.h"
#include "client/engine/runtime_table.h"
#include "common/crelink_api.h"
#include "common/macro_key_reports.h"

namespace tw3::engine {

inline constexpr char16_t kMessageEditingMacroKey[] = u"正在编辑宏按键，不可以切换宏指示灯";

// Reads a Crelink notification into kind, request tag and the report's first two bytes as a
// little-endian number. False when a pointer on the way is missing.
bool ReadNotification(const void* notification, uint32_t& kind, uint32_t& tag, uint16_t& value) noexcept;

class MacroKeyBank {
public:
    MacroKeyBank(RuntimeTable& runtime, KeyActions& actions, KeyDispatch& dispatch, EngineUi& ui,
                 const CrelinkFunctions& crelink) noexcept
        : runtime_(runtime), actions_(actions), dispatch_(dispatch), ui_(ui), crelink_(crelink) {}
    ~MacroKeyBank() { Detach(); }
    MacroKeyBank(const MacroKeyBank&) = delete;
    MacroKeyBank& operator=(const MacroKeyBank&) = delete;

    // The bank report (with a fresh request id each time) and the standing read of the keys; the
    // read's notifications come to this bank from then on.
    void WriteBankReport() noexcept;
    void OpenRead() noexcept;
    // Shutdown: the bank report {5, 0}, the requests ended, no more notifications taken.
    void EndRequests() noexcept;
    void Detach() noexcept;
    int Bank() const noexcept { return bankByte_.load() & 1; }
    // While the session is locked or away from the console nobody there may act through the macro
    // keys: a report only lets go of what the keys still hold, and the bank stays as it is. The
    // restore writes the bank report again, since a client of another session may have set the
    // keyboard's LED meanwhile.
    void Withdraw() noexcept;
    void Restore() noexcept;

    int HandleNotification(const void* notification) noexcept; // always 1
    void HandleReport(uint16_t value) noexcept;
    // With the RuntimeLock held: lets go of what the macro keys' presses sent.
    void ReleaseHeldTargets() noexcept;

private:
    static constexpr int kSlots = 2 * kMacroKeysPerBank;
    static_assert(kSlots == kMacroKeySlotCount);
    RuntimeTable& runtime_;
    KeyActions& actions_;
    KeyDispatch& dispatch_;
    EngineUi& ui_;
    const CrelinkFunctions& crelink_;
    std::mutex requestLock_;
    std::atomic<uint8_t> bankByte_{kBankReportRunning}; // byte 1 of the bank report
    std::atomic<bool> withdrawn_{false};                // set before the RuntimeLock is taken to withdraw
    uint32_t ledRequestId_ = 0;
    uint32_t readRequestId_ = 0;
    std::atomic<int> held_[kSlots] = {};
    KeyCode heldTarget_[kSlots] = {}; // what a key's press sent, under the RuntimeLock
};

} // namespace tw3::engine
