// The owner of a SetupAPI device-information list, on the template of common/win32/owners.h.
// Apart from owners.h so that only the ports that enumerate devices take in SetupAPI.
#pragma once

#include "common/win32/owners.h"

#include <setupapi.h>

namespace tw3::win32 {

namespace policy {
struct DeviceInfoList {
    using Type = HDEVINFO;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool Close(Type list) noexcept { return SetupDiDestroyDeviceInfoList(list) != 0; }
};
} // namespace policy

using UniqueDeviceInfoList = Unique<policy::DeviceInfoList>;

} // namespace tw3::win32
