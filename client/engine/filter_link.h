// The link to the keyboard filter driver: one device, opened once by whichever thread gets there
// first, and commands that each go out right behind the prefix the driver asks for.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "client/engine/engine_ports.h"
#include "client/engine/library_tables.h"

namespace tw3::engine {

class FilterLink {
public:
    FilterLink(FilterTransport& transport, const InjectionFunctions& injection) noexcept
        : transport_(transport), injection_(injection) {}
    FilterLink(const FilterLink&) = delete;
    FilterLink& operator=(const FilterLink&) = delete;

    // Opens the device and, the first time, sets OndraDll up; true when the link is open.
    bool Open() noexcept;
    bool IsOpen() const noexcept { return open_.load() != 0; }
    void Close() noexcept;

    enum class Sent { Done, PrefixFailed, CommandFailed };
    Sent SendStaged(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength) noexcept;
    bool Send(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength) noexcept {
        return SendStaged(code, in, inLength, out, outLength) == Sent::Done;
    }

    // OndraDll's device handles, 0 until the link has been opened.
    uint32_t KeyboardHandle() const noexcept { return keyboardHandle_.load(); }
    uint32_t MouseHandle() const noexcept { return mouseHandle_.load(); }

private:
    FilterTransport& transport_;
    const InjectionFunctions& injection_;
    std::mutex openLock_;    // one opener at a time: the device and OndraDll are set up once
    std::mutex commandLock_; // keeps each prefix and its command together
    std::atomic<int> open_{0};
    std::atomic<uint32_t> keyboardHandle_{0};
    std::atomic<uint32_t> mouseHandle_{0};
};

} // namespace tw3::engine
