// Installs OndraHid_0 for a root-enumerated device the way devcon does, then talks to the device
// through the HID class driver: attributes, the collections its report descriptor declares, and
// the loop-back of output report 6 into input report 6 on the vendor collection.
//   hid_loopback INF_PATH        install if missing, check, and leave the device installed
//   hid_loopback INF_PATH remove  also remove the device at the end
// Exit code 0 when every check passes; each failure prints one line.
#include "common/win32/winapi.h"

#include <cfgmgr32.h>
// mingw-w64's HID headers leave out the C linkage block.
extern "C" {
// hidsdi.h first: it brings in what hidpi.h needs. The blank line keeps the order through clang-format.
#include <hidsdi.h>

#include <hidpi.h>
#include <hidusage.h>
}
#include <initguid.h>
#include <newdev.h>
#include <setupapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/protocol.h"

namespace {

// The root device's hardware ID as the installer gives it to devcon; as a property it is a
// multi-string, so it ends in two zeros.
const std::wstring kHardwareId = reinterpret_cast<const wchar_t*>(tw3::kVirtualRootHardwareId);
const std::wstring kHardwareIdList = kHardwareId + L'\0';
// The class of the HID class driver's devices.
const GUID kHidClassGuid = {0x745a17a0, 0x74d3, 0x11d0, {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};

int gFailures = 0;
void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    std::fflush(stdout);
    if (!ok) ++gFailures;
}

// The root device carrying our hardware ID, if one is registered.
bool FindRootDevice(HDEVINFO* set, SP_DEVINFO_DATA* info) {
    *set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (*set == INVALID_HANDLE_VALUE) return false;
    info->cbSize = sizeof *info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(*set, i, info); ++i) {
        wchar_t ids[512] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(*set, info, SPDRP_HARDWAREID, nullptr, reinterpret_cast<BYTE*>(ids),
                                               sizeof ids - sizeof(wchar_t), nullptr)) {
            continue;
        }
        for (const wchar_t* p = ids; *p; p += wcslen(p) + 1) {
            if (_wcsicmp(p, kHardwareId.c_str()) == 0) return true;
        }
    }
    SetupDiDestroyDeviceInfoList(*set);
    *set = INVALID_HANDLE_VALUE;
    return false;
}

bool RegisterRootDevice() {
    HDEVINFO set = SetupDiCreateDeviceInfoList(&kHidClassGuid, nullptr);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    bool ok = SetupDiCreateDeviceInfoW(set, L"HIDClass", &kHidClassGuid, nullptr, nullptr, DICD_GENERATE_ID, &info) &&
              SetupDiSetDeviceRegistryPropertyW(set, &info, SPDRP_HARDWAREID,
                                                reinterpret_cast<const BYTE*>(kHardwareIdList.c_str()),
                                                static_cast<DWORD>((kHardwareIdList.size() + 1) * sizeof(wchar_t))) &&
              SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &info);
    if (!ok) std::printf("registering the root device failed: %lu\n", GetLastError());
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

struct Collection {
    std::wstring path;
    HIDD_ATTRIBUTES attributes{};
    HIDP_CAPS caps{};
};

std::vector<Collection> OurCollections() {
    std::vector<Collection> found;
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO set = SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return found;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &iface); ++i) {
        std::vector<BYTE> storage(4096);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, static_cast<DWORD>(storage.size()), nullptr,
                                              nullptr)) {
            continue;
        }
        HANDLE h =
            CreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        Collection c;
        c.path = detail->DevicePath;
        c.attributes.Size = sizeof c.attributes;
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (HidD_GetAttributes(h, &c.attributes) && c.attributes.VendorID == tw3::kVirtualVendorId &&
            c.attributes.ProductID == tw3::kVirtualProductId && HidD_GetPreparsedData(h, &preparsed)) {
            HidP_GetCaps(preparsed, &c.caps);
            HidD_FreePreparsedData(preparsed);
            found.push_back(c);
        }
        CloseHandle(h);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Waits for the HID class driver to create the collections after the install.
std::vector<Collection> WaitForCollections(size_t wanted) {
    std::vector<Collection> found;
    for (int i = 0; i < 300; ++i) {
        found = OurCollections();
        if (found.size() >= wanted) break;
        Sleep(100);
    }
    return found;
}

bool ReadWithTimeout(HANDLE h, BYTE* buffer, DWORD size, DWORD* got) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool ok = ReadFile(h, buffer, size, got, &ov) != 0;
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(ov.hEvent, 5000) == WAIT_OBJECT_0) {
            ok = GetOverlappedResult(h, &ov, got, FALSE) != 0;
        } else {
            CancelIo(h);
            GetOverlappedResult(h, &ov, got, TRUE);
        }
    }
    CloseHandle(ov.hEvent);
    return ok;
}

void CheckLoopBack(const Collection& vendor) {
    HANDLE h = CreateFileW(vendor.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    Check(h != INVALID_HANDLE_VALUE, "the vendor collection opens for reading and writing");
    if (h == INVALID_HANDLE_VALUE) return;
    auto write = [h](const BYTE* report, DWORD size) {
        OVERLAPPED ov{};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD written = 0;
        bool ok = WriteFile(h, report, size, &written, &ov) != 0;
        if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &ov, &written, TRUE) != 0;
        if (!ok) std::printf("write of report %u failed: %lu\n", report[0], GetLastError());
        CloseHandle(ov.hEvent);
        return ok;
    };
    // A port command for the keyboard's vendor and product: there is no USB hub driver to walk
    // here, and the write succeeds whatever the command finds.
    BYTE command[30] = {tw3::kPortCommandReportId, 'C', 'C', 0, 0x03};
    const uint16_t ids[2] = {tw3::kKeyboardVendorId, tw3::kKeyboardProductId};
    std::memcpy(command + 6, ids, sizeof ids);
    Check(write(command, sizeof command), "output report 7 (port command) is written");
    const int kReports = 3;
    for (int i = 0; i < kReports; ++i) {
        BYTE report[30] = {tw3::kInjectReportId, 6, static_cast<BYTE>(0xA0 + i), 0x11, 0x22};
        report[29] = 0x5A;
        Check(write(report, sizeof report), "output report 6 is written");
    }
    for (int i = 0; i < kReports; ++i) {
        BYTE in[64] = {};
        DWORD got = 0;
        const bool ok = ReadWithTimeout(h, in, vendor.caps.InputReportByteLength, &got);
        if (!ok) std::printf("read %d failed: %lu\n", i, GetLastError());
        Check(ok && got == 30, "input report 6 comes back, 30 bytes");
        // The driver drops the report ID and returns bytes 1..29: byte 1 (6) becomes the input ID.
        Check(in[0] == 6 && in[1] == 0xA0 + i && in[2] == 0x11 && in[3] == 0x22 && in[28] == 0x5A && in[29] == 0,
              "its bytes are the written report's from byte 2 on, in write order");
    }
    CloseHandle(h);
}

void RemoveRootDevice() {
    HDEVINFO set;
    SP_DEVINFO_DATA info;
    if (!FindRootDevice(&set, &info)) return;
    Check(SetupDiCallClassInstaller(DIF_REMOVE, set, &info) != 0, "the root device is removed");
    SetupDiDestroyDeviceInfoList(set);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: hid_loopback INF_PATH [remove]\n");
        return 2;
    }
    HDEVINFO set;
    SP_DEVINFO_DATA info;
    if (FindRootDevice(&set, &info)) {
        SetupDiDestroyDeviceInfoList(set);
    } else {
        Check(RegisterRootDevice(), "the root device is registered with the hardware ID");
    }
    BOOL reboot = FALSE;
    const BOOL installed =
        UpdateDriverForPlugAndPlayDevicesW(nullptr, kHardwareId.c_str(), argv[1], INSTALLFLAG_FORCE, &reboot);
    if (!installed) std::printf("driver install failed: %lu\n", GetLastError());
    Check(installed, "OndraHid_0.inf installs for the device");

    // System control, two mice, keyboard, consumer control and the two vendor collections. A HID
    // class driver that does not split top-level collections (Wine 8's) presents one collection that
    // carries every report; its capabilities then sum up the whole descriptor.
    auto collections = WaitForCollections(7);
    for (const auto& c : collections) {
        std::printf("     collection %04X:%02X input %u output %u nodes %u input values %u output buttons %u  %ls\n",
                    c.caps.UsagePage, c.caps.Usage, c.caps.InputReportByteLength, c.caps.OutputReportByteLength,
                    c.caps.NumberLinkCollectionNodes, c.caps.NumberInputValueCaps, c.caps.NumberOutputButtonCaps,
                    c.path.c_str());
    }
    const Collection* vendor = nullptr;
    if (collections.size() == 1) {
        const HIDP_CAPS& caps = collections.front().caps;
        // 7 application and 2 physical collections; wheel, X, Y and Z of both mice; the two vendor
        // output arrays; reports of at most 30 bytes with their ID.
        Check(caps.UsagePage == 0x01 && caps.Usage == 0x80 && caps.NumberLinkCollectionNodes == 9 &&
                  caps.NumberInputValueCaps == 8 && caps.NumberOutputButtonCaps == 2 &&
                  caps.InputReportByteLength == 30 && caps.OutputReportByteLength == 30,
              "the whole report descriptor reached the HID class driver");
        vendor = &collections.front();
    } else {
        Check(collections.size() == 7, "the HID class driver creates the seven collections");
        struct Expected {
            USHORT page, usage, input, output;
        };
        const Expected expected[] = {{0x01, 0x80, 2, 0}, {0x01, 0x02, 10, 0}, {0x01, 0x06, 29, 0},
                                     {0x0C, 0x01, 3, 0}, {0xFF00, 1, 30, 30}, {0xFF00, 2, 30, 30}};
        for (const auto& e : expected) {
            bool seen = false;
            for (const auto& c : collections) {
                if (c.caps.UsagePage != e.page || c.caps.Usage != e.usage) continue;
                seen = c.caps.InputReportByteLength == e.input && c.caps.OutputReportByteLength == e.output;
                if (e.page == 0xFF00 && e.usage == 1) vendor = &c;
            }
            char what[96];
            std::snprintf(what, sizeof what, "collection %04X:%02X has %u-byte input and %u-byte output reports",
                          e.page, e.usage, e.input, e.output);
            Check(seen, what);
        }
    }
    if (!collections.empty()) {
        const auto& a = collections.front().attributes;
        Check(a.VendorID == 0x1BCF && a.ProductID == 0x05E3 && a.VersionNumber == 0x0100,
              "attributes are 1BCF:05E3 version 0100");
    }
    if (vendor) CheckLoopBack(*vendor);
    if (argc > 2 && _wcsicmp(argv[2], L"remove") == 0) RemoveRootDevice();
    std::printf("%d failure(s)\n", gFailures);
    return gFailures == 0 ? 0 : 1;
}
