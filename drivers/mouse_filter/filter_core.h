// Core of the mouse filter OndraMouFiltr_0, which sits between the HID mouse driver and the mouse
// class driver on the virtual device's absolute mouse and marks every packet as relative to the
// virtual desktop, so absolute positions span all monitors. The WDM glue unpacks requests into these
// calls and carries out what they decide.
#pragma once

#include <cstdint>

#include "common/control_codes.h"
#include "common/records.h"
#include "drivers/kernel/kernel.h"

namespace tw3::moufilter {

using kernel::Status;
using tw3::kMouseMoveAbsolute;
using tw3::kMouseMoveVirtualDesktop;

// Internal requests of the mouse class driver and the i8042 port, with no buffers of the caller's.
inline constexpr uint32_t kIoctlMouseConnect =
    ControlCode(kDeviceTypeMouse, 0x080, TransferMethod::Neither, RequiredAccess::Any);
inline constexpr uint32_t kIoctlMouseDisconnect =
    ControlCode(kDeviceTypeMouse, 0x100, TransferMethod::Neither, RequiredAccess::Any);
inline constexpr uint32_t kIoctlI8042HookMouse =
    ControlCode(kDeviceTypeMouse, 0xFF0, TransferMethod::Neither, RequiredAccess::Any);
static_assert(kIoctlMouseConnect == 0xF0203 && kIoctlMouseDisconnect == 0xF0403 && kIoctlI8042HookMouse == 0xF3FC3);

// The Windows mouse input packet.
struct MouseInputData {
    uint16_t unitId;
    uint16_t flags;
    union {
        uint32_t buttons;
        struct {
            uint16_t buttonFlags;
            uint16_t buttonData;
        };
    };
    uint32_t rawButtons;
    int32_t lastX;
    int32_t lastY;
    uint32_t extraInformation;
};
static_assert(sizeof(MouseInputData) == 24);

// The class driver's service callback: (class device, first packet, one past the last, consumed).
using ClassService = void (*)(void* classDevice, MouseInputData* first, MouseInputData* end, uint32_t* consumed);

// The connect record of the mouse class driver.
struct ConnectData {
    void* classDeviceObject;
    void* classService;
};

// The i8042 port's mouse ISR hook and the record of the hook request. The port's state records are
// only passed through, so they stay opaque.
using HookIsr = uint8_t (*)(void* context, MouseInputData* currentInput, void* currentOutput, uint8_t statusByte,
                            uint8_t* dataByte, uint8_t* continueProcessing, void* mouseState, void* resetSubState);
struct HookMouseRequest {
    void* context;
    void* isrRoutine;
    void* isrWritePort;
    void* queueMousePacket;
    void* callContext;
};

// The per-device state in the filter device's extension.
struct FilterDevice {
    void* self;
    void* physicalDevice;
    void* lowerDevice;

    void* upperContext;
    HookIsr upperIsr;
    void* isrWritePort;
    void* callContext;
    void* queueMousePacket;

    ConnectData upperConnect;

    uint32_t devicePowerState;

    bool started;
    bool surpriseRemoved;
    bool removed;

    bool virtualDesktop;

    // Held by every request on its way down, so a removal waits until no dispatch still uses the
    // lower device.
    kernel::RemoveLock removeLock;
};

inline constexpr uint32_t kPoolTag = kernel::PoolTag("ZelM");

inline constexpr uint32_t kPowerDeviceD0 = 1;

// Sets up a filter device that has just been attached above `lower`.
void AddDevice(FilterDevice& device, void* self, void* physicalDevice, void* lower) noexcept;

// What to do with an internal device-control request.
struct Verdict {
    bool passDown; // false: complete with `status` and information 0
    Status status;
};

// Decides an internal device-control request; for connect and hook requests that go down, the
// request's input buffer now names this filter in place of the driver above it.
// `ourService` and `ourIsr` are the glue's entry points that forward to ServiceCallback / HookRoutine.
Verdict InternalDeviceControl(FilterDevice& device, uint32_t code, void* input, uint32_t inputLength, void* ourService,
                              void* ourIsr) noexcept;

// The status a create or close request carries down.
Status CreateClose(const FilterDevice& device, bool isCreate, Status current) noexcept;

// Marks the packets and hands them to the class driver.
void ServiceCallback(const FilterDevice& device, MouseInputData* first, MouseInputData* end,
                     uint32_t* consumed) noexcept;

uint8_t HookRoutine(const FilterDevice& device, MouseInputData* currentInput, void* currentOutput, uint8_t statusByte,
                    uint8_t* dataByte, uint8_t* continueProcessing, void* mouseState, void* resetSubState) noexcept;

// Every dispatch starts with BeginRequest: kSuccess, or kDeletePending once the device is being
// removed, when the request is completed with that status instead of going down. A request that
// went down ends with EndRequest once the lower driver has it.
Status BeginRequest(FilterDevice& device, void* request) noexcept;
void EndRequest(FilterDevice& device, void* request) noexcept;
// For IRP_MN_REMOVE_DEVICE after its BeginRequest: waits until every other request has ended, so the
// device can be detached and deleted. PASSIVE_LEVEL.
void RemoveAndWait(FilterDevice& device, void* request) noexcept;

inline constexpr uint8_t kPnpStartDevice = 0x00;
inline constexpr uint8_t kPnpRemoveDevice = 0x02;
inline constexpr uint8_t kPnpSurpriseRemoval = 0x17;

enum class PnpAction {
    PassDown,
    Start,  // pass down, wait, StartCompleted, complete with the lower status and information 0
    Remove, // pass down with success, then detach and delete the device
};

PnpAction OnPnp(FilterDevice& device, uint8_t minor) noexcept;
void StartCompleted(FilterDevice& device, Status status) noexcept;

inline constexpr uint8_t kPowerSetPower = 0x02;
inline constexpr uint32_t kDevicePowerType = 1;

// Records a set-power request of the device-power type.
void OnPower(FilterDevice& device, uint8_t minor, uint32_t powerType, uint32_t state) noexcept;

} // namespace tw3::moufilter
