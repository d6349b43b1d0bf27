// The fixed-size records that cross between the suite's binaries, drivers and devices. All are
// packed and little-endian (every target we build for is little-endian); sizes are asserted.
// Headers here stay freestanding so the kernel drivers can include them.
#pragma once

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are laid out little-endian");

namespace tw3 {

#pragma pack(push, 1)

// Output report 6 of the virtual HID device. Byte 1 names the input report it becomes.
struct InjectReport {
    uint8_t bytes[30];
};
inline constexpr uint8_t kInjectReportId = 6;
// Output report 7 of the virtual HID device: a request to cycle or reset a USB port.
inline constexpr uint8_t kPortCommandReportId = 7;
inline constexpr uint8_t kInjectSystemControl = 1;
inline constexpr uint8_t kInjectMouse = 2;
inline constexpr uint8_t kInjectRelativeMouse = 3;
inline constexpr uint8_t kInjectKeyboard = 4;
inline constexpr uint8_t kInjectConsumer = 5;
inline constexpr unsigned kInjectKeyboardSlots = 28; // bytes 2..29 of a keyboard report

// Picks a HID collection in every request to Crelink.dll.
struct DeviceSelector {
    uint32_t mask;
    uint16_t vendorId;
    uint16_t productId;
    uint16_t usagePage;
    uint16_t usage;
    uint8_t trailing[4];
};

// One entry of the keyboard filter driver's key table.
struct DriverKeyEntry {
    uint8_t notify;      // 1: signal the entry's event
    uint8_t disposition; // 0 pass, 2 drop
    uint8_t reserved0[2];
    uint16_t makeCode;
    uint16_t flags; // bit 0 break, bit 1 E0, bit 2 E1
    uint8_t reserved1[8];
    uint64_t eventHandle; // 32-bit handle value, sign-extended
};

inline constexpr uint8_t kDispositionPass = 0;
inline constexpr uint8_t kDispositionDrop = 2;
inline constexpr uint8_t kNotifySignal = 1;

// A key stroke as the Windows keyboard class reports it.
struct KeyStroke {
    uint16_t makeCode;
    uint16_t flags; // bit 0 release, bit 1 E0, bit 2 E1
};
inline constexpr uint16_t kStrokeBreak = 0x1;
inline constexpr uint16_t kStrokeE0 = 0x2;
inline constexpr uint16_t kStrokeE1 = 0x4;

// One mouse event; flag values are those of the Windows mouse input packet.
struct MouseEvent {
    uint16_t reserved;
    uint16_t flags;       // bit 0 absolute, bit 1 virtual desktop
    uint16_t buttonFlags; // 0 move, 0x001.. button transitions, 0x400 wheel
    int16_t buttonData;   // wheel amount, 120 per notch
    int32_t x;
    int32_t y;
};

// MouseEvent::flags (and the Windows mouse input packet's): how x and y are to be read.
inline constexpr uint16_t kMouseMoveAbsolute = 0x0001;
inline constexpr uint16_t kMouseMoveVirtualDesktop = 0x0002;

// Button transitions of MouseEvent::buttonFlags, which a MouseAction of kind kMouseActionButtons
// with mode 0 carries in its target.
inline constexpr uint16_t kMouseLeftButtonDown = 0x0001;
inline constexpr uint16_t kMouseLeftButtonUp = 0x0002;
inline constexpr uint16_t kMouseRightButtonDown = 0x0004;
inline constexpr uint16_t kMouseRightButtonUp = 0x0008;
inline constexpr uint16_t kMouseMiddleButtonDown = 0x0010;
inline constexpr uint16_t kMouseMiddleButtonUp = 0x0020;
inline constexpr uint16_t kMouseButton4Down = 0x0040;
inline constexpr uint16_t kMouseButton4Up = 0x0080;
inline constexpr uint16_t kMouseButton5Down = 0x0100;
inline constexpr uint16_t kMouseButton5Up = 0x0200;
inline constexpr uint16_t kMouseWheelTurned = 0x0400;

// What a caller of the injection library wants done with the mouse.
struct MouseAction {
    uint16_t kind; // 0 move (primary screen), 1 buttons, 3 move (virtual desktop), other: wheel
    uint16_t reserved;
    uint16_t mode;   // buttons: 0 flags value / other click mask; moves: path style; wheel: notches
    uint16_t target; // buttons: flags or mask; moves: 0 relative, 1 absolute, other absolute from area origin
    int32_t x;
    int32_t y;
};

inline constexpr uint16_t kMouseActionMove = 0;               // kind: move on the primary screen
inline constexpr uint16_t kMouseActionButtons = 1;            // kind: button transitions or clicks
inline constexpr uint16_t kMouseActionMoveVirtualDesktop = 3; // kind: move on the virtual desktop
inline constexpr uint16_t kMouseActionWheel = 2;              // kind: wheel (any other kind too)

#pragma pack(pop)

static_assert(sizeof(InjectReport) == 30);
static_assert(sizeof(DeviceSelector) == 16);
static_assert(sizeof(DriverKeyEntry) == 24);
static_assert(__builtin_offsetof(DriverKeyEntry, makeCode) == 4);
static_assert(__builtin_offsetof(DriverKeyEntry, flags) == 6);
static_assert(__builtin_offsetof(DriverKeyEntry, eventHandle) == 16);
static_assert(sizeof(KeyStroke) == 4);
static_assert(sizeof(MouseEvent) == 16);
static_assert(__builtin_offsetof(MouseEvent, x) == 8);
static_assert(sizeof(MouseAction) == 16);
static_assert(__builtin_offsetof(MouseAction, target) == 6);

} // namespace tw3
