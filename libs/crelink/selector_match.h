// Which collections a DeviceSelector picks.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "libs/crelink/hid_port.h"

namespace tw3::crelink {

// Mask bits: each set bit makes one part of the selector count; a selector with mask 0 matches
// every collection.
inline constexpr uint32_t kMatchVendor = 0x01;
inline constexpr uint32_t kMatchProduct = 0x02;
inline constexpr uint32_t kMatchUsagePage = 0x04;
inline constexpr uint32_t kMatchUsage = 0x08;
// With this bit the four trailing bytes demand capabilities, each one when it is not zero:
// byte 0 input reports, byte 1 output reports, byte 2 feature reports, byte 3 write access.
// The virtual device's write selector (00 01 00 01) thereby asks for a collection that takes
// output reports and that we may open for writing, which is what a write needs.
inline constexpr uint32_t kMatchCapabilities = 0x10;
// Higher bits are not defined; a selector that sets one matches nothing, so a caller built for a
// newer rule never talks to the wrong collection.
inline constexpr uint32_t kMatchKnownBits = 0x1F;

bool SelectorMatches(const DeviceSelector& selector, const HidIdentity& identity) noexcept;

} // namespace tw3::crelink
