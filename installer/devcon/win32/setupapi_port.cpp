#include "installer/devcon/win32/setupapi_port.h"

#include "installer/devcon/win32/device_ids.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace tw3::devcon {
namespace {

const wchar_t* Wide(const std::u16string& s) noexcept { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The error of the call that just failed; never 0, so a failure is never taken for success.
uint32_t LastError() noexcept {
    const DWORD e = GetLastError();
    return e != ERROR_SUCCESS ? e : ERROR_GEN_FAILURE;
}

// How long an update waits for installations already under way before it goes ahead anyway.
constexpr DWORD kPendingInstallsTimeoutMs = 60'000;

// A device's removal asks for a restart when one of its files or drivers is still in use.
bool NeedsReboot(HDEVINFO list, SP_DEVINFO_DATA& device) {
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    return SetupDiGetDeviceInstallParamsW(list, &device, &params) &&
           (params.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)) != 0;
}

std::u16string SystemFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(path, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(path), n) + u"\\";
}

std::u16string WindowsFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const UINT n = GetSystemWindowsDirectoryW(path, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(path), n) + u"\\";
}

// The original file name of a published INF, as the store recorded it when the package was added.
std::u16string OriginalInfName(const std::u16string& publishedInf) {
    DWORD needed = 0;
    SetupGetInfInformationW(Wide(publishedInf), INFINFO_INF_NAME_IS_ABSOLUTE, nullptr, 0, &needed);
    if (needed == 0) return {};
    std::vector<BYTE> buffer(needed);
    auto* info = reinterpret_cast<PSP_INF_INFORMATION>(buffer.data());
    if (!SetupGetInfInformationW(Wide(publishedInf), INFINFO_INF_NAME_IS_ABSOLUTE, info, needed, nullptr)) return {};
    SP_ORIGINAL_FILE_INFO_W original{};
    original.cbSize = sizeof original;
    if (!SetupQueryInfOriginalFileInformationW(info, 0, nullptr, &original)) return {};
    return reinterpret_cast<const char16_t*>(original.OriginalInfName);
}

const wchar_t* FilterValue(ClassFilters which) noexcept {
    return which == ClassFilters::Upper ? L"UpperFilters" : L"LowerFilters";
}

// newdev.h of the build's headers does not declare it; newdev.dll has it from Windows 10 1703 on.
using DiUninstallDriverFunction = BOOL(WINAPI*)(HWND, PCWSTR, DWORD, PBOOL);

// How long the pnputil fallback may take before devcon stops waiting for it.
constexpr DWORD kPnputilTimeoutMs = 300'000;

} // namespace

uint32_t SetupApiPort::ReadInfClass(const std::u16string& inf) {
    wchar_t name[256] = {};
    if (!SetupDiGetINFClassW(Wide(inf), &classGuid_, name, static_cast<DWORD>(std::size(name)), nullptr))
        return LastError();
    className_ = reinterpret_cast<const char16_t*>(name);
    return 0;
}

uint32_t SetupApiPort::CountPresentDevices(const std::u16string& hardwareId, size_t& count) {
    count = 0;
    tw3::win32::UniqueDeviceInfoList all(
        SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (!all) return LastError();
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    DWORD i = 0;
    for (; SetupDiEnumDeviceInfo(all.Get(), i, &device); ++i) {
        if (CarriesId(all.Get(), device, hardwareId)) ++count;
    }
    const DWORD e = GetLastError();
    return e == ERROR_NO_MORE_ITEMS ? 0 : LastError();
}

uint32_t SetupApiPort::CreateRootDevice(const std::u16string& hardwareId) {
    created_.Reset(SetupDiCreateDeviceInfoList(&classGuid_, nullptr));
    if (!created_) return LastError();
    createdDevice_ = {};
    createdDevice_.cbSize = sizeof createdDevice_;
    // With DICD_GENERATE_ID the name is only the stem of the root-enumerated instance ID.
    if (!SetupDiCreateDeviceInfoW(created_.Get(), Wide(className_), &classGuid_, nullptr, nullptr, DICD_GENERATE_ID,
                                  &createdDevice_)) {
        return LastError();
    }
    // A multi-string of one ID: the ID, its terminator and the list's.
    std::u16string ids = hardwareId;
    ids.append(2, u'\0');
    if (!SetupDiSetDeviceRegistryPropertyW(created_.Get(), &createdDevice_, SPDRP_HARDWAREID,
                                           reinterpret_cast<const BYTE*>(ids.data()),
                                           static_cast<DWORD>(ids.size() * sizeof(char16_t)))) {
        return LastError();
    }
    return 0;
}

uint32_t SetupApiPort::RegisterRootDevice() {
    if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, created_.Get(), &createdDevice_)) return LastError();
    return 0;
}

uint32_t SetupApiPort::InstallDriver(const std::u16string& inf, const std::u16string& hardwareId, bool& reboot) {
    BOOL needsReboot = FALSE;
    // Forced, so that the INF's driver goes on even where an installed or inbox driver ranks higher.
    if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, Wide(hardwareId), Wide(inf), INSTALLFLAG_FORCE, &needsReboot))
        return LastError();
    reboot = needsReboot != FALSE;
    return 0;
}

uint32_t SetupApiPort::RemoveRootDevice(bool& reboot) {
    if (!SetupDiCallClassInstaller(DIF_REMOVE, created_.Get(), &createdDevice_)) return LastError();
    reboot = NeedsReboot(created_.Get(), createdDevice_);
    return 0;
}

uint32_t SetupApiPort::ListDevices(const std::u16string& hardwareId, size_t& count) {
    count = 0;
    matched_.clear();
    // Not only the present ones: a device unplugged or not started still has its driver.
    listed_.Reset(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES));
    if (!listed_) return LastError();
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(listed_.Get(), i, &device); ++i) {
        if (CarriesId(listed_.Get(), device, hardwareId)) matched_.push_back(device);
    }
    if (GetLastError() != ERROR_NO_MORE_ITEMS) return LastError();
    count = matched_.size();
    return 0;
}

uint32_t SetupApiPort::ListPresentDevicesByPrefix(const std::u16string& prefix, size_t& count) {
    count = 0;
    matched_.clear();
    listed_.Reset(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (!listed_) return LastError();
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(listed_.Get(), i, &device); ++i) {
        const std::vector<char16_t> ids = HardwareIds(listed_.Get(), device);
        const std::vector<std::u16string> split = SplitMultiString(ids.data(), ids.size());
        if (std::any_of(split.begin(), split.end(),
                        [&](const std::u16string& id) { return DeviceIdStartsWith(id, prefix); }))
            matched_.push_back(device);
    }
    if (GetLastError() != ERROR_NO_MORE_ITEMS) return LastError();
    count = matched_.size();
    return 0;
}

uint32_t SetupApiPort::SecureDevice(size_t index, const std::u16string& sddl, bool& reboot) {
    if (index >= matched_.size()) return ERROR_INVALID_PARAMETER;
    SP_DEVINFO_DATA& device = matched_[index];
    const std::u16string value = sddl + u'\0';
    if (!SetupDiSetDeviceRegistryPropertyW(listed_.Get(), &device, SPDRP_SECURITY_SDS,
                                           reinterpret_cast<const BYTE*>(value.data()),
                                           static_cast<DWORD>(value.size() * sizeof(char16_t)))) {
        return LastError();
    }
    // The descriptor reaches the stack's objects when they are made again: a restart of the device.
    SP_PROPCHANGE_PARAMS change{};
    change.ClassInstallHeader.cbSize = sizeof change.ClassInstallHeader;
    change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    change.StateChange = DICS_PROPCHANGE;
    change.Scope = DICS_FLAG_CONFIGSPECIFIC;
    change.HwProfile = 0;
    if (!SetupDiSetClassInstallParamsW(listed_.Get(), &device, &change.ClassInstallHeader, sizeof change) ||
        !SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, listed_.Get(), &device)) {
        return LastError();
    }
    reboot = NeedsReboot(listed_.Get(), device);
    return 0;
}

uint32_t SetupApiPort::RemoveDevice(size_t index, bool& reboot) {
    if (index >= matched_.size()) return ERROR_INVALID_PARAMETER;
    SP_DEVINFO_DATA& device = matched_[index];
    if (!SetupDiCallClassInstaller(DIF_REMOVE, listed_.Get(), &device)) {
        // A child removed with its parent earlier in this run is gone already.
        const DWORD e = GetLastError();
        return e == ERROR_NO_SUCH_DEVINST ? 0 : (e != ERROR_SUCCESS ? e : ERROR_GEN_FAILURE);
    }
    reboot = NeedsReboot(listed_.Get(), device);
    return 0;
}

uint32_t SetupApiPort::FindDriverPackages(const std::u16string& infFileName, std::vector<std::u16string>& published) {
    published.clear();
    const std::u16string folder = WindowsFolder();
    if (folder.empty()) return LastError();
    const std::u16string inf = folder + u"INF\\";
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Wide(inf + u"oem*.inf"), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    }
    do {
        const std::u16string path = inf + reinterpret_cast<const char16_t*>(found.cFileName);
        if (SameDeviceId(OriginalInfName(path), infFileName)) published.push_back(path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return 0;
}

uint32_t SetupApiPort::UninstallDriverPackage(const std::u16string& publishedInf, bool& reboot) {
    const HMODULE newdev = GetModuleHandleW(L"newdev.dll");
    const auto uninstall = newdev ? reinterpret_cast<DiUninstallDriverFunction>(
                                        reinterpret_cast<void (*)()>(GetProcAddress(newdev, "DiUninstallDriverW")))
                                  : nullptr;
    if (!uninstall) return kProcNotFound;
    BOOL needsReboot = FALSE;
    if (!uninstall(nullptr, Wide(publishedInf), 0, &needsReboot)) return LastError();
    reboot = needsReboot != FALSE;
    return 0;
}

uint32_t SetupApiPort::DeleteDriverPackageWithPnputil(const std::u16string& publishedName) {
    const std::u16string system = SystemFolder();
    if (system.empty()) return LastError();
    const std::u16string program = system + u"pnputil.exe";
    // The name comes from the INF folder's listing: "oemNN.inf", nothing a command line could split.
    std::u16string command = u"\"" + program + u"\" /delete-driver " + publishedName + u" /uninstall";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Wide(program), reinterpret_cast<wchar_t*>(command.data()), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, Wide(system), &startup, &process))
        return LastError();
    CloseHandle(process.hThread);
    const tw3::win32::UniqueHandle owner{process.hProcess};
    if (WaitForSingleObject(process.hProcess, kPnputilTimeoutMs) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) return LastError();
    return code;
}

uint32_t SetupApiPort::ReadClassFilters(ClassFilters which, std::vector<std::u16string>& services) {
    services.clear();
    const HKEY key = SetupDiOpenClassRegKeyExW(&classGuid_, KEY_QUERY_VALUE, DIOCR_INSTALLER, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) {
        // A class the system has no key for has no filters either.
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_INVALID_CLASS ? 0 : LastError();
    }
    const tw3::win32::UniqueRegKey owner{key};
    DWORD type = 0, bytes = 0;
    LSTATUS e = RegQueryValueExW(key, FilterValue(which), nullptr, &type, nullptr, &bytes);
    if (e == ERROR_FILE_NOT_FOUND) return 0;
    if (e != ERROR_SUCCESS) return static_cast<uint32_t>(e);
    if (type != REG_MULTI_SZ) return 0;
    std::vector<char16_t> units(bytes / sizeof(char16_t) + 1, 0);
    e = RegQueryValueExW(key, FilterValue(which), nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &bytes);
    if (e != ERROR_SUCCESS) return static_cast<uint32_t>(e);
    services = SplitMultiString(units.data(), std::min<size_t>(units.size(), bytes / sizeof(char16_t)));
    return 0;
}

uint32_t SetupApiPort::WriteClassFilters(ClassFilters which, const std::vector<std::u16string>& services) {
    const HKEY key = SetupDiOpenClassRegKeyExW(&classGuid_, KEY_SET_VALUE, DIOCR_INSTALLER, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) return LastError();
    const tw3::win32::UniqueRegKey owner{key};
    if (services.empty()) {
        const LSTATUS e = RegDeleteValueW(key, FilterValue(which));
        return e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND ? 0 : static_cast<uint32_t>(e);
    }
    std::u16string units;
    for (const std::u16string& s : services) units.append(s).push_back(u'\0');
    units.push_back(u'\0');
    return static_cast<uint32_t>(RegSetValueExW(key, FilterValue(which), 0, REG_MULTI_SZ,
                                                reinterpret_cast<const BYTE*>(units.data()),
                                                static_cast<DWORD>(units.size() * sizeof(char16_t))));
}

void SetupApiPort::WaitForPendingInstalls() { CM_WaitNoPendingInstallEvents(kPendingInstallsTimeoutMs); }

std::u16string SetupApiPort::ErrorText(uint32_t error) {
    wchar_t text[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   static_cast<DWORD>(std::size(text)), nullptr);
    return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

} // namespace tw3::devcon
