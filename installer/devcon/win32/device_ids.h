// The hardware IDs of a device in a SetupAPI list, for devcon's port and Instavel's, which both
// look devices up by one of them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "common/win32/device_info_list.h"
#include "installer/devcon/devcon_core.h"

namespace tw3::devcon {

// The device's hardware IDs, a multi-string of any length; empty when it has none.
inline std::vector<char16_t> HardwareIds(HDEVINFO list, SP_DEVINFO_DATA& device) {
    std::vector<char16_t> ids(256);
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD needed = 0;
        if (SetupDiGetDeviceRegistryPropertyW(list, &device, SPDRP_HARDWAREID, nullptr,
                                              reinterpret_cast<BYTE*>(ids.data()),
                                              static_cast<DWORD>(ids.size() * sizeof(char16_t)), &needed)) {
            ids.resize(std::min<size_t>(ids.size(), needed / sizeof(char16_t)));
            return ids;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        ids.assign(needed / sizeof(char16_t) + 1, 0);
    }
    return {};
}

inline bool CarriesId(HDEVINFO list, SP_DEVINFO_DATA& device, const std::u16string& hardwareId) {
    const std::vector<char16_t> ids = HardwareIds(list, device);
    for (const std::u16string& id : SplitMultiString(ids.data(), ids.size())) {
        if (SameDeviceId(id, hardwareId)) return true;
    }
    return false;
}

} // namespace tw3::devcon
