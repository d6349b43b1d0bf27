// devcon.exe's decisions: what its command line asks for, which device steps an install, an
// update and the removals take and in which order, and the one line that each outcome prints. The
// SetupAPI calls behind the steps are the port's (win32/setupapi_port.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw3::devcon {

enum class Command { Install, Update, Remove, DeleteDriver, RemoveClassFilter, Secure };

struct Request {
    Command command = Command::Install;
    std::u16string inf; // absolute
    std::u16string hardwareId;
    std::u16string service; // RemoveClassFilter
};

struct ParseResult {
    bool ok = false;
    Request request;
    std::u16string error; // one line when !ok
};

// The arguments after the program name (the command in any letter case):
//   install INF HWID             a root device with the ID, and the INF's driver on it
//   update INF HWID              the INF's driver on every present device with the ID
//   remove HWID                  every device with the ID, present or not
//   delete-driver INF            every driver package published from an INF of that file name
//   remove-class-filter INF SVC  the service out of the filter lists of the INF's setup class
//   secure HWID                  every present device with a hardware ID that begins with HWID
//                                (the virtual device's collections) gets the virtual device's
//                                security descriptor, and is restarted so that its stack has it
// A relative INF path is taken from currentFolder, because the driver installation functions
// accept only a full path. Hardware IDs are checked as Windows defines them (IsValidHardwareId)
// before any device is touched.
ParseResult ParseArguments(const std::vector<std::u16string>& args, std::u16string_view currentFolder);

// A Windows path made absolute against currentFolder (itself absolute: "C:\dir" or
// "\\server\share\dir"), as the system resolves it: '/' counts as '\', "." and ".." segments and
// doubled separators go, ".." stops at the root, "\x" is on the current folder's drive, and "D:x"
// is relative to the current folder when that is on D: and to D:'s root otherwise. "\\?\" paths are
// taken as they are. Empty when the path is empty or currentFolder is not absolute where needed.
std::u16string AbsolutePath(std::u16string_view path, std::u16string_view currentFolder);

// The texts of a registry multi-string of `units` UTF-16 units: they end at the first empty text
// or at the end of the data, whether or not the data carries its terminators.
std::vector<std::u16string> SplitMultiString(const char16_t* units, size_t count);

// Device identifiers compare without regard to ASCII letter case.
bool SameDeviceId(std::u16string_view a, std::u16string_view b) noexcept;
// Whether `id` begins with `prefix`, compared the same way.
bool DeviceIdStartsWith(std::u16string_view id, std::u16string_view prefix) noexcept;

// Windows' rule for device identification strings: fewer than 200 characters (the limit counts the
// terminator), each of them 0x21 to 0x7F but not a comma. Nothing else can name a device, and
// anything else would be stored as a device's ID and end up in INF matching and command lines.
inline constexpr size_t kMaxDeviceIdLength = 200;
bool IsValidHardwareId(std::u16string_view id) noexcept;

// A service name as the service control manager takes it (at most 256 characters, no slashes),
// and printable ASCII, which is all a filter list we touch holds.
bool IsValidServiceName(std::u16string_view name) noexcept;

// A filter list without `service` (compared without regard to letter case), the others in order.
std::vector<std::u16string> WithoutService(const std::vector<std::u16string>& services, std::u16string_view service);

// The file name of a path: what follows its last backslash or slash.
std::u16string_view FileNameOf(std::u16string_view path) noexcept;

enum class ClassFilters { Upper, Lower };

// The device functions devcon needs. Each returns 0 or the Win32 error of its failure.
class DevicePort {
public:
    virtual ~DevicePort() = default;
    // Reads the setup class that the INF names and keeps it for CreateRootDevice.
    virtual uint32_t ReadInfClass(const std::u16string& inf) = 0;
    // The number of present devices with hardwareId among their hardware IDs.
    virtual uint32_t CountPresentDevices(const std::u16string& hardwareId, size_t& count) = 0;
    // A new root-enumerated device of the INF's class with hardwareId as its only hardware ID, not
    // yet registered with Plug and Play.
    virtual uint32_t CreateRootDevice(const std::u16string& hardwareId) = 0;
    // Registers the device CreateRootDevice made (what DIF_REGISTERDEVICE does).
    virtual uint32_t RegisterRootDevice() = 0;
    // Installs the INF's driver on every present device with hardwareId, even over a better-ranked one.
    virtual uint32_t InstallDriver(const std::u16string& inf, const std::u16string& hardwareId, bool& reboot) = 0;
    // Removes the device RegisterRootDevice registered.
    virtual uint32_t RemoveRootDevice(bool& reboot) = 0;
    // Waits (bounded) until Plug and Play has no device installation left pending.
    virtual void WaitForPendingInstalls() = 0;

    // Every device, present or not, with hardwareId among its hardware IDs, kept for RemoveDevice.
    virtual uint32_t ListDevices(const std::u16string& hardwareId, size_t& count) = 0;
    // Removes the index-th device ListDevices found (with its children, as DIF_REMOVE does).
    virtual uint32_t RemoveDevice(size_t index, bool& reboot) = 0;

    // The full paths of the published INFs (%windir%\INF\oemNN.inf) of every driver package in
    // the driver store whose original INF had this file name.
    virtual uint32_t FindDriverPackages(const std::u16string& infFileName, std::vector<std::u16string>& published) = 0;
    // DiUninstallDriver on one published INF: the package off its devices and out of the store.
    // kProcNotFound where the system has no DiUninstallDriver (before Windows 10 1703).
    virtual uint32_t UninstallDriverPackage(const std::u16string& publishedInf, bool& reboot) = 0;
    // The fallback: "pnputil /delete-driver oemNN.inf /uninstall" from the system folder; 0 or
    // the error it ended with.
    virtual uint32_t DeleteDriverPackageWithPnputil(const std::u16string& publishedName) = 0;

    // The services in a filter list of the setup class ReadInfClass read (none when it has no list).
    virtual uint32_t ReadClassFilters(ClassFilters which, std::vector<std::u16string>& services) = 0;
    // Writes the list back; an empty list takes the value away.
    virtual uint32_t WriteClassFilters(ClassFilters which, const std::vector<std::u16string>& services) = 0;
    // Every present device with a hardware ID that begins with `prefix`, kept for SecureDevice.
    virtual uint32_t ListPresentDevicesByPrefix(const std::u16string& prefix, size_t& count) = 0;
    // Gives the index-th device ListPresentDevicesByPrefix found the security descriptor `sddl`
    // and restarts it, so that every object of its stack carries it.
    virtual uint32_t SecureDevice(size_t index, const std::u16string& sddl, bool& reboot) = 0;
    // The system's text for a Win32 error, on one line; empty if there is none.
    virtual std::u16string ErrorText(uint32_t error) = 0;
};

inline constexpr uint32_t kProcNotFound = 127; // ERROR_PROC_NOT_FOUND

enum ExitCode : int { kSucceeded = 0, kStepFailed = 1, kUsage = 2 };

struct Outcome {
    int exitCode = kSucceeded;
    std::u16string out; // a line for standard output, or empty
    std::u16string err; // a line for standard error, or empty
};

// One run from the arguments to the line it prints.
Outcome Run(const std::vector<std::u16string>& args, std::u16string_view currentFolder, DevicePort& port);

} // namespace tw3::devcon
