// The device steps of devcon.exe through SetupAPI and newdev.
#pragma once

#include "installer/devcon/win32/winapi.h"

#include "common/win32/device_info_list.h"
#include "installer/devcon/devcon_core.h"

namespace tw3::devcon {

class SetupApiPort final : public DevicePort {
public:
    uint32_t ReadInfClass(const std::u16string& inf) override;
    uint32_t CountPresentDevices(const std::u16string& hardwareId, size_t& count) override;
    uint32_t CreateRootDevice(const std::u16string& hardwareId) override;
    uint32_t RegisterRootDevice() override;
    uint32_t InstallDriver(const std::u16string& inf, const std::u16string& hardwareId, bool& reboot) override;
    uint32_t RemoveRootDevice(bool& reboot) override;
    void WaitForPendingInstalls() override;
    std::u16string ErrorText(uint32_t error) override;

private:
    GUID classGuid_{};
    std::u16string className_;
    // The list that holds the device CreateRootDevice made; the device is not kept past it unless
    // it was registered.
    tw3::win32::UniqueDeviceInfoList created_;
    SP_DEVINFO_DATA createdDevice_{};
};

} // namespace tw3::devcon
