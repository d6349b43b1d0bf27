// The lines of the client's fault log: one line a fault, with its local time, what ended the
// process and where. Written by the last-chance handler, so formatting takes no lock and
// allocates nothing. The log grows until it reaches kFaultLogMaxBytes; the next fault starts it over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw3::app {

inline constexpr uint64_t kFaultLogMaxBytes = 64 * 1024;

struct FaultTime {
    int year, month, day, hour, minute, second, millisecond;
};

// "2026-12-18 22:30:01.123 exception C0000005 at 0x0040123A thread 52\r\n". Returns the length
// written without the terminator, 0 when `capacity` is too small for the whole line.
size_t FormatExceptionLine(const FaultTime& time, uint32_t code, uint64_t address, uint32_t thread, char* out,
                           size_t capacity) noexcept;
// "2026-12-18 22:30:01.123 signal 22 thread 52\r\n" (an abort, or a C++ exception nobody caught).
size_t FormatSignalLine(const FaultTime& time, int signal, uint32_t thread, char* out, size_t capacity) noexcept;

inline bool FaultLogStartsOver(uint64_t existingBytes) noexcept { return existingBytes >= kFaultLogMaxBytes; }

} // namespace tw3::app
