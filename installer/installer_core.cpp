#include "installer/installer_core.h"

#include "common/checksum.h"
#include "common/protocol.h"

namespace tw3::installer {
namespace {

std::u16string Quoted(const std::u16string& s) { return u"\"" + s + u"\""; }

// cmd /c takes away the first and the last quote of a command that starts with one, so the
// whole command goes in one more pair of quotes and the quoted names inside it stay whole.
InstallCommand DevconCommand(const std::u16string& systemFolder, const std::u16string& ownFolder, const char16_t* verb,
                             const char16_t* inf, const char16_t* id) {
    InstallCommand c;
    c.program = systemFolder + kCmdFileName;
    c.parameters = u"/c \"" + Quoted(ownFolder + kDevconFileName) + u" " + verb + u" " + Quoted(ownFolder + inf) +
                   u" " + Quoted(id) + u"\"";
    c.folder = ownFolder;
    return c;
}

} // namespace

InstallCommand DevconInstallCommand(const std::u16string& systemFolder, const std::u16string& ownFolder) {
    return DevconCommand(systemFolder, ownFolder, u"install", kHidInfFileName, kVirtualRootHardwareId);
}

InstallCommand DevconUpdateCommand(const std::u16string& systemFolder, const std::u16string& ownFolder) {
    return DevconCommand(systemFolder, ownFolder, u"update", kFilterInfFileName, kAbsoluteMouseCollection.Text());
}

int RunInstaller(InstallerPort& port) {
    if (!port.AcquireSingleInstance()) return 0;

    // Without our own folder there is no safe place to load the library or find devcon.exe.
    const std::u16string own = port.OwnFolder();
    if (own.empty()) return 0;

    CrelinkFunctions crelink;
    if (!port.LoadCrelink(own + kCrelinkFileName, crelink)) return 0;
    if (!crelink.Init || !crelink.End || !crelink.RequestWriteOne || !crelink.RequestGetDeviceCount) return 0;
    if (crelink.Init(0) <= 0) return 0;

    const DeviceSelector selector = kSelectorVirtualCount;
    if (crelink.RequestGetDeviceCount(&selector, 0, 0, CrelinkCheckSum(selector, 0, 0), 0) > 0) return 0;

    const std::u16string system = port.SystemFolder();
    if (system.empty()) return 0;
    // A command that does not start is not reported; the next one still runs.
    for (const InstallCommand& c : {DevconInstallCommand(system, own), DevconUpdateCommand(system, own)})
        port.RunAndWait(c.program, c.parameters, c.folder);
    // The library stays loaded and is not ended: both go with the process.
    return 0;
}

} // namespace tw3::installer
