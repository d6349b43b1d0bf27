// What a start does before the driver gets its first table from this process: a client that ended
// without its shutdown (killed, or faulted past the guard) may have left a table with the driver,
// signals on the key events and keys or buttons down on the virtual device.
#pragma once

#include "common/crelink_api.h"

namespace tw3::engine {

// Writes an all-up report to the virtual device's keyboard and to its mouse: no key, no button,
// no move, no wheel. What an earlier process left down comes up; nothing else changes.
void WriteAllUpReports(const CrelinkFunctions& crelink) noexcept;

} // namespace tw3::engine
