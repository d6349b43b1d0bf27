#include "client/engine/win32/driver_presence.h"

#include "common/checksum.h"
#include "common/crelink_api.h"
#include "common/protocol.h"
#include "common/win32/winapi.h"

namespace tw3::engine {

bool VirtualDevicePresent() noexcept {
    HMODULE crelink = GetModuleHandleW(L"Crelink.dll");
    if (!crelink) return false;
    const auto count = reinterpret_cast<CrelinkRequestGetDeviceCount>(
        reinterpret_cast<void*>(GetProcAddress(crelink, "RequestGetDeviceCount")));
    if (!count) return false;
    const DeviceSelector selector = kSelectorVirtualCount;
    return count(&selector, 0, 0, CrelinkCheckSum(selector, 0, 0), 0) > 0;
}

} // namespace tw3::engine
