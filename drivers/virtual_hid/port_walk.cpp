// The port command's walk over the USB hub drivers' children. Only PDOs are asked for properties (a
// hub's own FDO has none, and the verifier stops the machine for asking), every device object is
// used under a reference the kernel gave us, so a device unplugged during the walk stays valid until
// we let it go, and every port request is bounded in time.
#include "drivers/virtual_hid/hid_core.h"

namespace tw3::vhid {

using namespace tw3::kernel;

namespace {

uint16_t HexField(const char16_t* p) noexcept {
    uint16_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const char16_t c = p[i];
        unsigned digit = 0;
        if (c >= u'0' && c <= u'?') {
            digit = c - u'0';
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        }
        v = static_cast<uint16_t>((v << 4) | digit);
    }
    return v;
}

struct PortWalk {
    uint32_t controlCode;
    uint8_t flags;
    UsbIdentity wanted;
    bool matched;
    Status result;
};

bool Matches(const PortWalk& walk, HubDevice* pdo) noexcept {
    char16_t id[256];
    uint32_t bytes = 0;
    if (!HubDeviceHardwareId(pdo, id, sizeof id, &bytes)) return false;
    size_t length = 0;
    const size_t limit = (bytes < sizeof id ? bytes : sizeof id) / sizeof(char16_t);
    while (length < limit && id[length] != 0) ++length;
    UsbIdentity found{};
    if (!ParseHardwareId(id, length, &found)) return false;
    if ((walk.flags & kMatchVendor) && found.vendorId != walk.wanted.vendorId) return false;
    if ((walk.flags & kMatchProduct) && found.productId != walk.wanted.productId) return false;
    if ((walk.flags & kMatchRevision) && found.revision != walk.wanted.revision) return false;
    return true;
}

void Visit(PortWalk& walk, HubDevice* pdo) noexcept {
    if (!Matches(walk, pdo)) return;
    // The request goes in at the top of the device's stack, through whatever filters sit there.
    HubDevice* top = HubDeviceTopReference(pdo);
    if (top == pdo) { // no driver above the PDO: nothing would carry the request to the hub
        HubDeviceRelease(top);
        return;
    }
    bool built = false;
    const Status s = HubSendPortRequest(top, walk.controlCode, kPortRequestTimeoutMs, &built);
    HubDeviceRelease(top);
    if (!built) return;
    walk.matched = true;
    walk.result = s;
}

// The driver's device objects, referenced, in a pool block the caller frees; *count of them. The
// list can grow between asking its size and taking it, so it is asked again a few times.
HubDevice** ReferencedDevices(HubDriver* driver, uint32_t* count) noexcept {
    *count = 0;
    uint32_t needed = 0;
    Status s = HubDriverDevices(driver, nullptr, 0, &needed);
    for (int attempt = 0; attempt < 4 && s == kBufferTooSmall; ++attempt) {
        if (needed > kMaxHubDevices) return nullptr;
        const uint32_t capacity = needed + 4;
        auto** list = static_cast<HubDevice**>(PoolAllocate(capacity * sizeof(HubDevice*), kPoolTag));
        if (!list) return nullptr;
        s = HubDriverDevices(driver, list, capacity, &needed);
        if (Succeeded(s)) {
            *count = needed;
            return list;
        }
        PoolFree(list, kPoolTag);
    }
    return nullptr;
}

void WalkDriver(PortWalk& walk, HubDriver* driver) noexcept {
    uint32_t count = 0;
    HubDevice** list = ReferencedDevices(driver, &count);
    if (!list) return;
    for (uint32_t i = 0; i < count; ++i) {
        // The hub's own FDO and any filter of ours on the list are not bus-enumerated.
        if (HubDeviceIsPdo(list[i])) Visit(walk, list[i]);
    }
    for (uint32_t i = 0; i < count; ++i) HubDeviceRelease(list[i]);
    PoolFree(list, kPoolTag);
}

} // namespace

bool ParseHardwareId(const char16_t* text, size_t length, UsbIdentity* identity) noexcept {
    // "USB\VID_" 8, "vvvv&PID_" 9, "pppp&REV_" 9, "rrrr": the revision ends at character 30.
    if (!text || length < 30) return false;
    identity->vendorId = HexField(text + 8);
    identity->productId = HexField(text + 17);
    identity->revision = HexField(text + 26);
    return true;
}

Status PortCommand(const uint8_t* b, uint32_t length) noexcept {
    Trace("CycleResetDevice++: %x %x %x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(b)), length,
          length > 2 ? b[2] : 0u);
    if (length < kPortCommandMinimumLength || b[2] != kPortCommandMarker) return kUnsuccessful;
    const uint8_t flags = b[4];
    // A command that names neither vendor nor product would cycle every USB port of the machine.
    if (!(flags & (kMatchVendor | kMatchProduct))) return kInvalidParameter;
    PortWalk walk{b[1] == kPortCommandCycle ? kIoctlUsbCyclePort : kIoctlUsbResetPort,
                  flags,
                  {static_cast<uint16_t>(b[6] | (b[7] << 8)), static_cast<uint16_t>(b[8] | (b[9] << 8)),
                   static_cast<uint16_t>(b[10] | (b[11] << 8))},
                  false,
                  kUnsuccessful};
    bool anyHub = false;
    for (const char16_t* name : kHubDriverNames) {
        HubDriver* driver = HubDriverReference(name);
        if (!driver) continue;
        anyHub = true;
        WalkDriver(walk, driver);
        HubDriverRelease(driver);
    }
    if (!anyHub) return kUnsuccessful;
    return walk.matched ? walk.result : kUnsuccessful;
}

} // namespace tw3::vhid
