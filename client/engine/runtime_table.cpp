#include "client/engine/runtime_table.h"

#include <chrono>
#include <cstring>
#include <new>

#include "common/bytes.h"

namespace tw3::engine {

bool TextPool::TextAt(uint32_t payload, std::u16string& text) const {
    // An odd payload is rounded down to a whole unit: 7 reads from offset 6.
    const size_t offset = payload & ~1u;
    text.clear();
    if (offset >= bytes.size()) return false;
    // Testing at + 1 keeps the two-byte read inside the pool; an offset on a lone last byte gives
    // true with an empty text.
    for (size_t at = offset; at + 1 < bytes.size(); at += 2) {
        const char16_t unit = static_cast<char16_t>(ReadLe16(&bytes[at]));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return true;
}

std::unique_lock<std::recursive_timed_mutex> RuntimeTable::LockWithin(uint32_t timeoutMs) noexcept {
    std::unique_lock<std::recursive_timed_mutex> guard(lock_, std::defer_lock);
    if (timeoutMs == kWaitForever) guard.lock();
    // Against the system clock: the steady clock's timed lock (pthread_mutex_clocklock) is one the
    // thread checker of our toolchain cannot see, and would report every access made under it.
    else if (!guard.try_lock())
        static_cast<void>(
            guard.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs)));
    return guard;
}

bool RuntimeTable::CreateKeyEvents() noexcept {
    bool all = true;
    for (int n = 0; n < kKeyEventCount; ++n) {
        if (!keyEvents_[n]) keyEvents_[n] = events_.CreateNamedEvent(KeyEventName(n));
        all = all && keyEvents_[n] != 0;
    }
    ResetKeyEvents();
    return all;
}

// An auto-reset event loses its signal to a wait that finds it signalled. The events are waited
// on 64 at a time: each wait takes one signal, and the first that times out finds none left, so a
// quiet start costs four waits rather than one per event.
void RuntimeTable::ResetKeyEvents() noexcept {
    constexpr int kPerWait = 64;
    Handle group[kPerWait];
    int count = 0;
    const auto drain = [&] {
        // Bounded: a driver signalling all the while cannot keep the start here.
        for (int taken = 0; count > 0 && taken <= count; ++taken)
            if (events_.WaitAny(group, count, 0) < 0) break;
        count = 0;
    };
    for (const Handle h : keyEvents_) {
        if (!h) continue;
        group[count++] = h;
        if (count == kPerWait) drain();
    }
    drain();
}

void RuntimeTable::CloseKeyEvents() noexcept {
    for (Handle& h : keyEvents_) {
        if (h) events_.CloseEvent(h);
        h = 0;
    }
}

void RuntimeTable::Free() noexcept {
    profile_.block.reset();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<MacroRecord>().swap(profile_.macros);
    std::vector<uint8_t>().swap(profile_.pool.bytes);
}

bool RuntimeTable::Rebuild(const EditingProfileView& editing) noexcept {
    Free();
    if (!Allow(sizeof(ProfileBlock))) return false;
    std::unique_ptr<ProfileBlock> block(new (std::nothrow) ProfileBlock);
    if (!block) return false;
    if (editing.block) std::memcpy(block.get(), editing.block, sizeof(ProfileBlock));
    else std::memset(block.get(), 0, sizeof(ProfileBlock));
    FinishHeader(block->header, editing.macroCount, editing.poolBytes, 0);

    const size_t macroBytes = size_t{editing.macroCount} * sizeof(MacroRecord);
    if (!Allow(macroBytes)) return false;
    std::vector<MacroRecord> macros;
    std::vector<uint8_t> pool;
    try {
        if (editing.macros) macros.assign(editing.macros, editing.macros + editing.macroCount);
        if (!Allow(editing.poolBytes)) return false;
        if (editing.poolBytes > 0 && !editing.pool) return false;
        if (editing.pool) pool.assign(editing.pool, editing.pool + editing.poolBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    profile_.block = std::move(block);
    profile_.macros = std::move(macros);
    profile_.pool.bytes = std::move(pool);
    return true;
}

uint16_t RuntimeTable::IndexOfMacro(uint16_t macroId) const noexcept {
    // The first of duplicate ids wins. As 0 is also a real index, the result alone proves no
    // match; CopyMacro's id comparison settles it.
    for (size_t i = 0; i < profile_.macros.size(); ++i)
        if (profile_.macros[i].macroId == macroId) return static_cast<uint16_t>(i);
    return 0;
}

bool RuntimeTable::CopyMacro(uint16_t index, uint16_t macroId, MacroRecord& out) const noexcept {
    if (index >= profile_.macros.size() || profile_.macros[index].macroId != macroId) return false;
    std::memcpy(&out, &profile_.macros[index], sizeof out);
    return true;
}

void RuntimeTable::Compile() noexcept {
    CompileDriverKeyTable(table_, profile_.block.get(), keyEvents_);
    // The driver would drop such a key and signal nothing: until its event exists, it passes.
    for (int n = 0; n < kKeyEventCount; ++n) {
        DriverKeyEntry& e = table_.entries[n];
        if (e.notify == kNotifySignal && keyEvents_[n] == 0) {
            e.notify = 0;
            e.disposition = kDispositionPass;
        }
    }
}

DriverKeyTable RuntimeTable::TableCopy() noexcept {
    std::lock_guard<std::recursive_timed_mutex> guard(lock_);
    return table_;
}

} // namespace tw3::engine
