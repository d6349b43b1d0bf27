#include "installer/win32/installer_port_win32.h"

#include <vector>

#include "common/function_table.h"
#include "common/protocol.h"
#include "common/utf16.h"
#include "common/win32/owners.h"
#include "installer/devcon/win32/device_ids.h"
#include "installer/win32/winapi.h"

namespace tw3::installer {
namespace {

std::u16string WithBackslash(std::u16string folder) {
    if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
    return folder;
}

// A text value of a driver key; empty when it is not there or not a text.
std::u16string TextValue(HKEY key, const wchar_t* name) {
    wchar_t text[256] = {};
    DWORD type = 0, bytes = sizeof text - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    text[bytes / sizeof(wchar_t)] = 0;
    return FromWide(text);
}

} // namespace

bool InstallerPortWin32::AcquireSingleInstance() {
    if (win32::UniqueHandle other{OpenMutexW(MUTEX_ALL_ACCESS, FALSE, AsWide(kInstallerMutexName))}) return false;
    // Kept open until the process ends. Two installers started together may both miss the other's
    // mutex above; the one whose create finds it already there leaves.
    HANDLE mine = CreateMutexW(nullptr, TRUE, AsWide(kInstallerMutexName));
    return mine && GetLastError() != ERROR_ALREADY_EXISTS;
}

std::u16string InstallerPortWin32::OwnFolder() {
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    std::u16string full = FromWide(path.data());
    const size_t slash = full.find_last_of(u'\\');
    if (slash == std::u16string::npos) return {};
    return full.substr(0, slash + 1);
}

std::u16string InstallerPortWin32::SystemFolder() {
    wchar_t path[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return WithBackslash(FromWide(path));
}

bool InstallerPortWin32::LoadCrelink(const std::u16string& path, CrelinkFunctions& f) {
    // By full path; what the library itself imports is looked for beside it first.
    win32::UniqueModule library{LoadLibraryExW(AsWide(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)};
    if (!library) return false;
    // The functions a run calls; a library without one of them is not the one we ship.
    if (!BindFunctions(win32::ExportsOf(library.Get()), Named{"Init", f.Init}, Named{"End", f.End},
                       Named{"RequestWriteOne", f.RequestWriteOne},
                       Named{"RequestGetDeviceCount", f.RequestGetDeviceCount}))
        return false;
    // Loaded until the process ends: the run never unloads it.
    (void)library.Release();
    return true;
}

bool InstallerPortWin32::RunAndWait(const std::u16string& program, const std::u16string& parameters,
                                    const std::u16string& folder) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = AsWide(program.c_str());
    info.lpParameters = AsWide(parameters.c_str());
    info.lpDirectory = AsWide(folder.c_str());
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) return false;
    const win32::UniqueHandle process{info.hProcess};
    if (process) WaitForSingleObject(process.Get(), INFINITE);
    return true;
}

} // namespace tw3::installer

namespace tw3::installer {

bool InstallerPortWin32::ReadSmallFile(const std::u16string& path, size_t maxBytes, std::string& bytes) {
    const win32::UniqueFile file{CreateFileW(AsWide(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > maxBytes)
        return false;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()))
        return false;
    return true;
}

// Reading devices and their driver keys is allowed to a 32-bit process on 64-bit Windows; only
// installing is not, which devcon.exe does.
std::vector<InstalledDriver> InstallerPortWin32::InstalledDrivers(const std::u16string& hardwareId) {
    std::vector<InstalledDriver> drivers;
    // Present devices only: those are the ones devcon's update reaches, and a device left from an
    // earlier install that is not plugged in would ask for an update at every run.
    const win32::UniqueDeviceInfoList all{
        SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT)};
    if (!all) return drivers;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(all.Get(), i, &device); ++i) {
        if (!devcon::CarriesId(all.Get(), device, hardwareId)) continue;
        InstalledDriver driver; // a device without a driver key has no driver
        const HKEY key = SetupDiOpenDevRegKey(all.Get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_QUERY_VALUE);
        if (key != INVALID_HANDLE_VALUE) {
            const win32::UniqueRegKey owner{key};
            driver.provider = TextValue(key, L"ProviderName");
            driver.version = TextValue(key, L"DriverVersion");
            driver.date = TextValue(key, L"DriverDate");
        }
        drivers.push_back(driver);
    }
    return drivers;
}

} // namespace tw3::installer
