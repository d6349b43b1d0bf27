// Checks the virtual device that devcon.exe installed, through the HID class driver: one root
// device with its hardware ID, the attributes, the collections its report descriptor declares,
// and the loop-back of output report 6 into input report 6 on the vendor collection.
// Exit code 0 when every check passes; each failure prints one line.
#include "common/win32/winapi.h"

// mingw-w64's HID headers leave out the C linkage block.
extern "C" {
// hidsdi.h first: it brings in what hidpi.h needs. The blank line keeps the order through clang-format.
#include <hidsdi.h>

#include <hidpi.h>
#include <hidusage.h>
}
#include <setupapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/protocol.h"
#include "common/win32/device_info_list.h"
#include "common/win32/owners.h"
#include "installer/devcon/devcon_core.h"

namespace {

int gFailures = 0;
void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    std::fflush(stdout);
    if (!ok) ++gFailures;
}

// Devices that carry the root hardware ID: devcon's install must have made exactly one, however
// often it ran.
size_t RootDevices() {
    tw3::win32::UniqueDeviceInfoList all(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES));
    if (!all) return 0;
    size_t found = 0;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(all.Get(), i, &info); ++i) {
        char16_t ids[512] = {};
        DWORD size = 0;
        if (!SetupDiGetDeviceRegistryPropertyW(all.Get(), &info, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<BYTE*>(ids), sizeof ids, &size)) {
            continue;
        }
        for (const std::u16string& id : tw3::devcon::SplitMultiString(ids, size / sizeof(char16_t))) {
            if (tw3::devcon::SameDeviceId(id, tw3::kVirtualRootHardwareId)) {
                ++found;
                break;
            }
        }
    }
    return found;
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
    tw3::win32::UniqueDeviceInfoList set(
        SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set) return found;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &hid, i, &iface); ++i) {
        std::vector<BYTE> storage(4096);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set.Get(), &iface, detail, static_cast<DWORD>(storage.size()), nullptr,
                                              nullptr)) {
            continue;
        }
        tw3::win32::UniqueFile h(
            CreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!h) continue;
        Collection c;
        c.path = detail->DevicePath;
        c.attributes.Size = sizeof c.attributes;
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (HidD_GetAttributes(h.Get(), &c.attributes) && c.attributes.VendorID == tw3::kVirtualVendorId &&
            c.attributes.ProductID == tw3::kVirtualProductId && HidD_GetPreparsedData(h.Get(), &preparsed)) {
            HidP_GetCaps(preparsed, &c.caps);
            HidD_FreePreparsedData(preparsed);
            found.push_back(c);
        }
    }
    return found;
}

// Waits for the HID class driver to create the collections devcon's install started.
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
    tw3::win32::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = done.Get();
    bool ok = ReadFile(h, buffer, size, got, &ov) != 0;
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(ov.hEvent, 5000) == WAIT_OBJECT_0) {
            ok = GetOverlappedResult(h, &ov, got, FALSE) != 0;
        } else {
            CancelIo(h);
            GetOverlappedResult(h, &ov, got, TRUE);
        }
    }
    return ok;
}

void CheckLoopBack(const Collection& vendor) {
    tw3::win32::UniqueFile file(CreateFileW(vendor.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OVERLAPPED, nullptr));
    Check(file.Valid(), "the vendor collection opens for reading and writing");
    if (!file) return;
    const HANDLE h = file.Get();
    auto write = [h](const BYTE* report, DWORD size) {
        tw3::win32::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED ov{};
        ov.hEvent = done.Get();
        DWORD written = 0;
        bool ok = WriteFile(h, report, size, &written, &ov) != 0;
        if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &ov, &written, TRUE) != 0;
        if (!ok) std::printf("write of report %u failed: %lu\n", report[0], GetLastError());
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
}

} // namespace

int wmain() {
    Check(RootDevices() == 1, "one device carries the root hardware ID");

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
    std::printf("%d failure(s)\n", gFailures);
    return gFailures == 0 ? 0 : 1;
}
