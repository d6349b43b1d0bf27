// Values shared between the suite's own binaries and drivers. Those that peers must agree on live
// here once; change one only together with every side that uses it.
#pragma once

#include <cstdint>

#include "common/control_codes.h"
#include "common/hid_hardware_id.h"
#include "common/records.h"

namespace tw3 {

// --- Injection library ---------------------------------------------------------------------------
// Access value the client passes to OndraDll's Init; any other value is refused.
inline constexpr uint32_t kInjectionAccessConstant = 0x54573341u; // "A3WT"
// Tag OndraDll gives Crelink.dll's Init and End.
inline constexpr uint32_t kInjectionCallerTag = 0x4F4E4452u; // "RDNO"

// --- Crelink.dll request tags of the client ------------------------------------------------------
inline constexpr uint32_t kLedRequestTag = 0x004C4544u;  // "DEL"
inline constexpr uint32_t kKeysRequestTag = 0x434F4E53u; // "SNOC"
inline constexpr uint32_t kNotifyReportReceived = 1;

// --- Crelink.dll selectors ----------------------------------------------------------------------
inline constexpr uint16_t kVirtualVendorId = 0x1BCF;
inline constexpr uint16_t kVirtualProductId = 0x05E3;
inline constexpr uint16_t kKeyboardVendorId = 0x04D9;
inline constexpr uint16_t kKeyboardProductId = 0x2819;

// The root-enumerated device the minidriver is installed for; its INF names the same ID.
inline constexpr char16_t kVirtualRootHardwareId[] = u"{8FBC4165-480D-4230-B1DF-7B86F3E5A3CC}\\HID_DEVICE";

// The minidriver's control device. The client opens it at start and holds the handle until it
// ends; when the handle is cleaned up (however the client ended) the virtual device lets go of
// every key and button it holds. The driver names it \Device\NAME with the link \DosDevices\NAME;
// user mode opens \\.\NAME.
inline constexpr char16_t kVirtualControlName[] = u"OndraHid_0_Control";

// Who may open the virtual device's collections and its control device: SYSTEM and Administrators
// all access, interactive users read and write, nobody else. The installer sets it on each
// collection; the driver builds the same descriptor for its control device.
inline constexpr char16_t kVirtualDeviceSecurity[] = u"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)";

inline constexpr DeviceSelector kSelectorVirtualCount{0x0F,   kVirtualVendorId, kVirtualProductId,
                                                      0xFF00, 0x0001,           {0, 0, 0, 0}};
inline constexpr DeviceSelector kSelectorVirtualWrite{0x1F,   kVirtualVendorId, kVirtualProductId,
                                                      0xFF00, 0x0001,           {0, 1, 0, 1}};
inline constexpr DeviceSelector kSelectorKeyboardLeds{0x0F,   kKeyboardVendorId, kKeyboardProductId, 0x0008,
                                                      0x0089, {0, 0, 0, 0}};
inline constexpr DeviceSelector kSelectorKeyboardKeys{0x0F,   kKeyboardVendorId, kKeyboardProductId, 0x000C,
                                                      0x0001, {0, 0, 0, 0}};

// --- Keyboard filter driver ----------------------------------------------------------------------
inline constexpr char16_t kFilterDevicePath[] = u"\\\\.\\Ravfilt_TW3_Tenwick3x";
inline constexpr uint32_t kIoctlSetKeyTable =
    ControlCode(kDeviceTypeUnknown, 0x843, TransferMethod::Buffered, RequiredAccess::Any);
inline constexpr uint32_t kIoctlAttachQuery =
    ControlCode(kDeviceTypeUnknown, 0x844, TransferMethod::Buffered, RequiredAccess::Any);
inline constexpr uint32_t kIoctlCommandPrefix =
    ControlCode(kDeviceTypeUnknown, 0x84A, TransferMethod::Buffered, RequiredAccess::Any);
static_assert(kIoctlSetKeyTable == 0x22210C && kIoctlAttachQuery == 0x222110 && kIoctlCommandPrefix == 0x222128);
// The record that must precede every command; the driver accepts a command only after it.
inline constexpr uint8_t kCommandPrefix[16] = {'T', 'W', '3', '-', 'H',  'B',  '2',  '7',
                                               '0', '0', 'L', 'X', 0x5A, 0xC3, 0x11, 0x7E};
// Environment variable that redirects the filter link to a simulator pipe.
inline constexpr char kFilterPipeVariable[] = "TW3_FILTER_PIPE";

// --- Named kernel objects -------------------------------------------------------------------------
inline constexpr char16_t kInstanceMutexName[] = u"Tavvix_TW3_HB2700LX_Mutex";
inline constexpr char16_t kEventNamePrefix[] = u"Tavvix_TW3_HB2700LX_Event_";
inline constexpr char16_t kInstallerMutexName[] = u"ZelTestMutex";

// --- Registry --------------------------------------------------------------------------------------
inline constexpr char16_t kRegistryCompany[] = u"Tenwick3x_HB2700LX";
inline constexpr char16_t kProfilesSection[] = u"PROFILES";

// --- Maker ---------------------------------------------------------------------------------------
// The maker's web address behind the link button and the About box.
inline constexpr char16_t kMakerWebAddress[] = u"http://www.vornel.example/";

} // namespace tw3
