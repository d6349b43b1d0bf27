#include "installer/devcon/win32/setupapi_port.h"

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

// The device's hardware IDs, a multi-string of any length; empty when it has none.
std::vector<char16_t> HardwareIds(HDEVINFO list, SP_DEVINFO_DATA& device) {
    std::vector<char16_t> ids(256);
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD needed = 0;
        if (SetupDiGetDeviceRegistryPropertyW(list, &device, SPDRP_HARDWAREID, nullptr,
                                              reinterpret_cast<BYTE*>(ids.data()),
                                              static_cast<DWORD>(ids.size() * sizeof(char16_t)), &needed)) {
            ids.resize(std::min<size_t>(ids.size(), needed / sizeof(char16_t)));
            return ids;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        ids.assign(needed / sizeof(char16_t) + 1, 0);
    }
    return {};
}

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
        const std::vector<char16_t> ids = HardwareIds(all.Get(), device);
        for (const std::u16string& id : SplitMultiString(ids.data(), ids.size())) {
            if (SameDeviceId(id, hardwareId)) {
                ++count;
                break;
            }
        }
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
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    if (SetupDiGetDeviceInstallParamsW(created_.Get(), &createdDevice_, &params))
        reboot = (params.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)) != 0;
    return 0;
}

void SetupApiPort::WaitForPendingInstalls() { CM_WaitNoPendingInstallEvents(kPendingInstallsTimeoutMs); }

std::u16string SetupApiPort::ErrorText(uint32_t error) {
    wchar_t text[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   static_cast<DWORD>(std::size(text)), nullptr);
    return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

} // namespace tw3::devcon
