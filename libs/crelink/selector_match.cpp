/*
 * Decides whether one collection satisfies a selector: a part switched on in the mask can veto the
 * match, and a part left off is not compared.
 */
#include "libs/crelink/selector_match.h"

namespace tw3::crelink {

bool SelectorMatches(const DeviceSelector& s, const HidIdentity& id) noexcept {
    const uint32_t m = s.mask;
    if (m & ~kMatchKnownBits) return false;
    if ((m & kMatchVendor) && s.vendorId != id.vendorId) return false;
    if ((m & kMatchProduct) && s.productId != id.productId) return false;
    if ((m & kMatchUsagePage) && s.usagePage != id.usagePage) return false;
    if ((m & kMatchUsage) && s.usage != id.usage) return false;
    if (m & kMatchCapabilities) {
        // With trailing bytes 00 01 00 01 the input and feature lengths are ignored, while an
        // outputReportLength of 0 fails.
        if (s.trailing[0] && id.inputReportLength == 0) return false;
        if (s.trailing[1] && id.outputReportLength == 0) return false;
        if (s.trailing[2] && id.featureReportLength == 0) return false;
        if (s.trailing[3] && !id.writable) return false;
    }
    return true;
}

} // namespace tw3::crelink
