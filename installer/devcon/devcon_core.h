// devcon.exe's decisions: what its command line asks for, which device steps an install and an
// update take and in which order, and the one line that each outcome prints. The SetupAPI calls
// behind the steps are the port's (win32/setupapi_port.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw3::devcon {

enum class Command { Install, Update };

struct Request {
    Command command = Command::Install;
    std::u16string inf; // absolute
    std::u16string hardwareId;
};

struct ParseResult {
    bool ok = false;
    Request request;
    std::u16string error; // one line when !ok
};

// The arguments after the program name: "install INF HWID" or "update INF HWID" (the command in
// any letter case). A relative INF path is taken from currentFolder, because the driver
// installation functions accept only a full path.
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
    // The system's text for a Win32 error, on one line; empty if there is none.
    virtual std::u16string ErrorText(uint32_t error) = 0;
};

enum ExitCode : int { kSucceeded = 0, kStepFailed = 1, kUsage = 2 };

struct Outcome {
    int exitCode = kSucceeded;
    std::u16string out; // a line for standard output, or empty
    std::u16string err; // a line for standard error, or empty
};

// One run from the arguments to the line it prints.
Outcome Run(const std::vector<std::u16string>& args, std::u16string_view currentFolder, DevicePort& port);

} // namespace tw3::devcon
