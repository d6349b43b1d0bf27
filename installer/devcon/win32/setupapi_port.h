// The device steps of devcon.exe through SetupAPI and newdev.
#pragma once

#include "installer/devcon/win32/winapi.h"

#include <vector>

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
    uint32_t ListDevices(const std::u16string& hardwareId, size_t& count) override;
    uint32_t RemoveDevice(size_t index, bool& reboot) override;
    uint32_t FindDriverPackages(const std::u16string& infFileName, std::vector<std::u16string>& published) override;
    uint32_t UninstallDriverPackage(const std::u16string& publishedInf, bool& reboot) override;
    uint32_t DeleteDriverPackageWithPnputil(const std::u16string& publishedName) override;
    uint32_t ReadClassFilters(ClassFilters which, std::vector<std::u16string>& services) override;
    uint32_t WriteClassFilters(ClassFilters which, const std::vector<std::u16string>& services) override;
    uint32_t ListPresentDevicesByPrefix(const std::u16string& prefix, size_t& count) override;
    uint32_t SecureDevice(size_t index, const std::u16string& sddl, bool& reboot) override;
    std::u16string ErrorText(uint32_t error) override;

private:
    GUID classGuid_{};
    std::u16string className_;
    // The list that holds the device CreateRootDevice made; the device is not kept past it unless
    // it was registered.
    tw3::win32::UniqueDeviceInfoList created_;
    SP_DEVINFO_DATA createdDevice_{};
    // The list ListDevices made and the devices in it that carry the ID.
    tw3::win32::UniqueDeviceInfoList listed_;
    std::vector<SP_DEVINFO_DATA> matched_;
};

} // namespace tw3::devcon
