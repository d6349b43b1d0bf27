#include "client/engine/device_release.h"

#include "common/checksum.h"
#include "common/protocol.h"

namespace tw3::engine {

void WriteAllUpReports(const CrelinkFunctions& crelink) noexcept {
    if (!crelink.RequestWrite) return;
    for (const uint8_t collection : {kInjectKeyboard, kInjectMouse}) {
        InjectReport report{};
        report.bytes[0] = kInjectReportId;
        report.bytes[1] = collection;
        uint32_t id = 0;
        const uint32_t check = CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, report.bytes, sizeof report.bytes);
        // A write request stays with the library until it is deleted; this one is done once written.
        if (crelink.RequestWrite(&kSelectorVirtualWrite, nullptr, 0, report.bytes, sizeof report.bytes, check, &id) &&
            crelink.DeleteRequestFromUnitId)
            crelink.DeleteRequestFromUnitId(id);
    }
}

} // namespace tw3::engine
