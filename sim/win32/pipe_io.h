// What both simulators' pipe servers share: local-only overlapped pipe instances, reads and writes
// that give up after a time limit, and a bound on the connections served at once. Each connection
// is served on a thread of its own, so without the bound a program that opens pipes and holds them
// makes threads until the serving process dies; without the time limits a client that stops
// reading or writing keeps its thread for good.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/win32/owners.h"
#include "common/win32/winapi.h"

namespace tw3::sim {

// A new instance of the local pipe NAME, overlapped; the first one claims the name for this
// process. INVALID_HANDLE_VALUE when it cannot be made (the name is another process's).
HANDLE NewLocalPipeInstance(const std::wstring& name, bool first, DWORD bufferBytes);

// Waits (without limit) for a client on a fresh instance; false when none came.
bool AcceptClient(HANDLE pipe, HANDLE done);

// Accepts clients of NAME for as long as new instances can be made, starting with FIRST, and hands
// each connected instance to HAND_OFF, which owns it from then on (DONE is this loop's own event,
// free to use until HAND_OFF returns). The next instance listens before the connected one is handed
// off, so the name always has an instance: a client finds the pipe busy at worst, never missing.
void AcceptClients(const std::wstring& name, HANDLE first, DWORD bufferBytes,
                   const std::function<void(HANDLE pipe, HANDLE done)>& handOff);

// One read or write of up to `length` bytes within timeoutMs (INFINITE: however long). An
// operation still pending then is cancelled and waited out, so the buffer is free once this
// returns. False, with nothing moved, on time-out, a broken pipe or end of data.
bool TimedTransfer(HANDLE pipe, HANDLE done, bool write, void* buffer, DWORD length, DWORD timeoutMs, DWORD& moved);
// All of `length` bytes within timeoutMs for each transfer.
bool TimedTransferAll(HANDLE pipe, HANDLE done, bool write, void* buffer, size_t length, DWORD timeoutMs);

// At most `limit` connections served at once; Take is false when all are in use.
class ConnectionSlots {
public:
    explicit ConnectionSlots(int limit) : limit_(limit) {}
    bool Take() noexcept {
        int now = used_.load();
        while (now < limit_)
            if (used_.compare_exchange_weak(now, now + 1)) return true;
        return false;
    }
    void Give() noexcept { --used_; }
    int InUse() const noexcept { return used_.load(); }

private:
    const int limit_;
    std::atomic<int> used_{0};
};

} // namespace tw3::sim
