#include "client/engine/win32/virtual_device_hold.h"

#include <string>

#include "common/protocol.h"

namespace tw3::engine {

VirtualDeviceHold::VirtualDeviceHold() noexcept {
    std::wstring path = L"\\\\.\\";
    for (const char16_t* p = kVirtualControlName; *p; ++p) path += static_cast<wchar_t>(*p);
    // Read access is all the handle needs: it is held, never used.
    file_.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace tw3::engine
