#pragma once

#include "installer/installer_core.h"

namespace tw3::installer {

class InstallerPortWin32 final : public InstallerPort {
public:
    bool AcquireSingleInstance() override;
    std::u16string OwnFolder() override;
    std::u16string SystemFolder() override;
    bool LoadCrelink(const std::u16string& path, CrelinkFunctions& functions) override;
    bool RunAndWait(const std::u16string& program, const std::u16string& parameters,
                    const std::u16string& folder) override;
    bool ReadSmallFile(const std::u16string& path, size_t maxBytes, std::string& bytes) override;
    std::vector<InstalledDriver> InstalledDrivers(const std::u16string& hardwareId) override;
};

} // namespace tw3::installer
