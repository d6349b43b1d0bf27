// What the driver installer decides: whether another run is under way, whether Crelink.dll is
// usable, whether the virtual device is there, and which two commands install the drivers.
#pragma once

#include <cstdint>
#include <string>

#include "common/crelink_api.h"
#include "common/hid_hardware_id.h"
#include "common/protocol.h"

namespace tw3::installer {

inline constexpr char16_t kCrelinkFileName[] = u"Crelink.dll";
inline constexpr char16_t kCmdFileName[] = u"cmd.exe";
inline constexpr char16_t kDevconFileName[] = u"devcon.exe";
inline constexpr char16_t kHidInfFileName[] = u"OndraHid_0.inf";
inline constexpr char16_t kFilterInfFileName[] = u"OndraMouFiltr_0.inf";
// The virtual device's second top-level collection, its absolute mouse: the mouse filter's device.
inline constexpr auto kAbsoluteMouseCollection = HidHardwareId<1>(kVirtualVendorId, kVirtualProductId, u"&Col02");

class InstallerPort {
public:
    virtual ~InstallerPort() = default;
    // True when this is the only run: the installer's mutex is now ours until the process ends.
    virtual bool AcquireSingleInstance() = 0;
    // The folder of the installer's own executable, ending in a backslash; empty if unknown.
    virtual std::u16string OwnFolder() = 0;
    // The system folder, ending in a backslash; empty if unknown.
    virtual std::u16string SystemFolder() = 0;
    // Loads the library from this full path and fills in Init, End, RequestWriteOne and
    // RequestGetDeviceCount; false, with nothing filled in and nothing left loaded, when one is missing.
    virtual bool LoadCrelink(const std::u16string& path, CrelinkFunctions& functions) = 0;
    // Starts program hidden with the shell's "open", in folder, and waits until it has ended.
    // False when it could not be started.
    virtual bool RunAndWait(const std::u16string& program, const std::u16string& parameters,
                            const std::u16string& folder) = 0;
};

struct InstallCommand {
    std::u16string program;
    std::u16string parameters;
    std::u16string folder;
};

// The two commands, with cmd, devcon.exe and the setup files named by full path so the search
// path and the current folder cannot pick another program or file.
InstallCommand DevconInstallCommand(const std::u16string& systemFolder, const std::u16string& ownFolder);
InstallCommand DevconUpdateCommand(const std::u16string& systemFolder, const std::u16string& ownFolder);

// One run from start to end. Always 0: the installer reports nothing.
int RunInstaller(InstallerPort& port);

} // namespace tw3::installer
