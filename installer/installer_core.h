// What the driver installer decides: whether another run is under way, whether Crelink.dll is
// usable, whether the virtual device is there, which two commands install the drivers, and, for a
// device that is there, whether its driver is older than the one beside the installer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// What every hardware ID of the virtual device's collections begins with.
inline constexpr auto kVirtualCollectionsHardwareId = HidHardwareId<1>(kVirtualVendorId, kVirtualProductId, u"");

// A driver's version as an INF's DriverVer says it ("mm/dd/yyyy,w.x.y.z") and Windows records it
// for an installed driver (DriverDate "m-d-yyyy", DriverVersion "w.x.y.z").
struct DriverVersion {
    std::array<uint16_t, 4> parts{};
    uint16_t year = 0;
    uint8_t month = 0, day = 0;
};

// "w.x.y.z", one to four numbers of 0 to 65535 (the missing ones 0); nullopt for anything else.
std::optional<std::array<uint16_t, 4>> ParseVersionParts(std::u16string_view text);
// A date "m/d/yyyy" or "m-d-yyyy" of a real day; nullopt for anything else.
std::optional<DriverVersion> ParseDriverDate(std::u16string_view text);
// An INF's DriverVer value: a date, then optionally a comma and a version.
std::optional<DriverVersion> ParseDriverVer(std::u16string_view value);
// The higher version is the newer driver whatever the dates; of two equal versions the later date.
bool IsOlder(const DriverVersion& installed, const DriverVersion& offered);

// What an INF beside the installer offers: its driver's version and its provider's name.
struct InfDriver {
    DriverVersion version;
    std::u16string provider;
};
// [Version]'s DriverVer and Provider (a %key% looked up in [Strings]) from an INF's bytes (UTF-8
// or ASCII, or UTF-16LE with its byte-order mark); nullopt when either is missing or unreadable.
std::optional<InfDriver> ReadInfDriver(std::string_view bytes);

// The driver installed on one device, as the system recorded it; empty texts where it recorded none.
struct InstalledDriver {
    std::u16string provider;
    std::u16string version;
    std::u16string date;
};
// A device needs `devcon update` unless it carries a driver of the INF's provider that is as new
// as the INF's: a device without a driver, another provider's driver on it (the inbox mouse driver
// that took the collection back) or one whose version cannot be read all get ours.
bool NeedsUpdate(const InstalledDriver& installed, const InfDriver& offered);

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
    // The bytes of a file of at most maxBytes; false when it cannot be read or is larger.
    virtual bool ReadSmallFile(const std::u16string& path, size_t maxBytes, std::string& bytes) = 0;
    // The driver of every present device with hardwareId among its hardware IDs; none when there
    // is no such device or the system cannot be asked.
    virtual std::vector<InstalledDriver> InstalledDrivers(const std::u16string& hardwareId) = 0;
};

// An INF larger than this is not one of ours.
inline constexpr size_t kMaxInfBytes = 1 << 20;

struct InstallCommand {
    std::u16string program;
    std::u16string parameters;
    std::u16string folder;
};

// The two commands, with cmd, devcon.exe and the setup files named by full path so the search
// path and the current folder cannot pick another program or file.
InstallCommand DevconInstallCommand(const std::u16string& systemFolder, const std::u16string& ownFolder);
InstallCommand DevconUpdateCommand(const std::u16string& systemFolder, const std::u16string& ownFolder);
// The update of the virtual device's own driver, for a device whose driver is older.
InstallCommand DevconRootUpdateCommand(const std::u16string& systemFolder, const std::u16string& ownFolder);
// The virtual device's collections are devices of their own, which the system's input INFs
// install: each gets the virtual device's security descriptor (only the interactive user and
// administrators may open them) after the drivers were installed or updated.
InstallCommand DevconSecureCommand(const std::u16string& systemFolder, const std::u16string& ownFolder);

// One run from start to end: a missing device is installed; a device that is there gets each
// driver whose installed version is older than its INF's (an upgrade copied newer driver files).
// Always 0: the installer reports nothing.
int RunInstaller(InstallerPort& port);

} // namespace tw3::installer
