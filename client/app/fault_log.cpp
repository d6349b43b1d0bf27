/*
 * Builds each log line in the caller's buffer: snprintf prints it, then one shared check turns its
 * result into a length, so a line is reported whole or not at all.
 */
#include "client/app/fault_log.h"

#include <cinttypes>
#include <cstdio>

namespace tw3::app {
namespace {

// snprintf returns the length the full text needs, or a negative value on error. A result equal to
// the capacity is already cut, as the terminator needs a place: with 120 bytes, 119 passes and 120
// gives 0.
size_t Checked(int n, size_t capacity) noexcept {
    return n > 0 && static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : 0;
}

} // namespace

size_t FormatExceptionLine(const FaultTime& t, uint32_t code, uint64_t address, uint32_t thread, char* out,
                           size_t capacity) noexcept {
    if (!out || capacity == 0) return 0;
    // Addresses of a 32-bit process print in 8 digits, wider ones in as many as they need.
    const int n = std::snprintf(
        out, capacity,
        "%04d-%02d-%02d %02d:%02d:%02d.%03d exception %08" PRIX32 " at 0x%08" PRIX64 " thread %" PRIu32 "\r\n", t.year,
        t.month, t.day, t.hour, t.minute, t.second, t.millisecond, code, address, thread);
    const size_t written = Checked(n, capacity);
    // Clears the cut text, so the buffer agrees with the returned 0.
    if (written == 0) out[0] = '\0';
    return written;
}

size_t FormatSignalLine(const FaultTime& t, int signal, uint32_t thread, char* out, size_t capacity) noexcept {
    if (!out || capacity == 0) return 0;
    const int n = std::snprintf(out, capacity, "%04d-%02d-%02d %02d:%02d:%02d.%03d signal %d thread %" PRIu32 "\r\n",
                                t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond, signal, thread);
    const size_t written = Checked(n, capacity);
    if (written == 0) out[0] = '\0';
    return written;
}

} // namespace tw3::app
