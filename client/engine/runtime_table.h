// The engine's copy of the applied profile and the key table compiled from it, with the key
// events the table names. Everything here is read and changed under the RuntimeLock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/engine/driver_key_table.h"
#include "client/engine/engine_ports.h"
#include "client/records/profile_records.h"

namespace tw3::engine {

// Packed UTF-16 texts of the program and text bindings, addressed by byte offset.
struct TextPool {
    std::vector<uint8_t> bytes;
    // The text at a binding's payload (bit 0 cleared); false when the offset lies outside the
    // pool. A text that runs to the end of the pool is cut there.
    bool TextAt(uint32_t payload, std::u16string& text) const;
};

struct RuntimeProfile {
    std::unique_ptr<ProfileBlock> block; // null: not built (every key acts as Default)
    std::vector<MacroRecord> macros;
    TextPool pool;
};

// What ApplyRuntimeProfile copies from the profile being edited: its block, its macros and its
// texts as the profile side laid them out (the bindings' payloads are their offsets in `pool`).
// The engine only reads it.
struct EditingProfileView {
    const ProfileBlock* block = nullptr;
    const MacroRecord* macros = nullptr;
    uint16_t macroCount = 0;
    const uint8_t* pool = nullptr; // null with poolBytes > 0: the texts could not be laid out
    uint32_t poolBytes = 0;
};

class RuntimeTable {
public:
    RuntimeTable(EventPort& events, MemoryGate* memory) noexcept : events_(events), memory_(memory) {}
    ~RuntimeTable() { CloseKeyEvents(); }
    RuntimeTable(const RuntimeTable&) = delete;
    RuntimeTable& operator=(const RuntimeTable&) = delete;

    std::recursive_timed_mutex& Lock() noexcept { return lock_; }
    // The lock within timeoutMs (kWaitForever: however long it takes); not owned when it could not
    // be had in time. Shutdown must not wait for ever on a thread stuck inside an action.
    std::unique_lock<std::recursive_timed_mutex> LockWithin(uint32_t timeoutMs) noexcept;

    // Creates those of the 208 named events that do not exist yet; true when all do.
    bool CreateKeyEvents() noexcept;
    // Takes any signal the events carry. An event of this name kept open elsewhere (the driver
    // holds it) keeps its state from before this process: strokes struck while no client ran must
    // not be acted on by the next.
    void ResetKeyEvents() noexcept;
    void CloseKeyEvents() noexcept;
    const Handle* KeyEvents() const noexcept { return keyEvents_; }

    // The rest is called with the lock held.
    // Replaces the runtime profile with a copy of `editing`; false when an allocation failed, and
    // then no profile is left (every key acts as Default).
    bool Rebuild(const EditingProfileView& editing) noexcept;
    void Free() noexcept;
    const ProfileBlock* Block() const noexcept { return profile_.block.get(); }
    bool TextAt(uint32_t payload, std::u16string& text) const { return profile_.pool.TextAt(payload, text); }
    // Index of the macro with that id, 0 when there is none (the player checks the id again).
    uint16_t IndexOfMacro(uint16_t macroId) const noexcept;
    // Copies the macro at `index` when it still has that id.
    bool CopyMacro(uint16_t index, uint16_t macroId, MacroRecord& out) const noexcept;

    // Compiles the driver's table from the profile and the key events; a key whose event is
    // missing is left to the system.
    void Compile() noexcept;
    const DriverKeyTable& Table() const noexcept { return table_; }
    // Withdrawn: the driver holds no table of ours, so presses already queued are not acted on.
    bool TableWithdrawn() const noexcept { return tableWithdrawn_; }
    void SetTableWithdrawn(bool withdrawn) noexcept { tableWithdrawn_ = withdrawn; }

    DriverKeyTable TableCopy() noexcept;

private:
    bool Allow(size_t bytes) noexcept { return !memory_ || memory_->Allow(bytes); }

    EventPort& events_;
    MemoryGate* memory_;
    std::recursive_timed_mutex lock_;
    RuntimeProfile profile_;
    DriverKeyTable table_{};
    Handle keyEvents_[kKeyEventCount] = {};
    bool tableWithdrawn_ = false;
};

} // namespace tw3::engine
