#include "drivers/mouse_filter/filter_core.h"

namespace tw3::moufilter {

using namespace tw3::kernel;

void AddDevice(FilterDevice& device, void* self, void* physicalDevice, void* lower) noexcept {
    __builtin_memset(&device, 0, sizeof device);
    device.self = self;
    device.physicalDevice = physicalDevice;
    device.lowerDevice = lower;
    device.devicePowerState = kPowerDeviceD0;
    device.virtualDesktop = true;
    RemoveLockInit(device.removeLock, kPoolTag);
}

Status BeginRequest(FilterDevice& device, void* request) noexcept {
    return RemoveLockAcquire(device.removeLock, request);
}

void EndRequest(FilterDevice& device, void* request) noexcept { RemoveLockRelease(device.removeLock, request); }

void RemoveAndWait(FilterDevice& device, void* request) noexcept {
    RemoveLockReleaseAndWait(device.removeLock, request);
}

Verdict InternalDeviceControl(FilterDevice& device, uint32_t code, void* input, uint32_t inputLength, void* ourService,
                              void* ourIsr) noexcept {
    switch (code) {
    case kIoctlMouseConnect: {
        // A non-null service marks the filter as connected. A second connect is refused so that
        // the saved callback is not overwritten.
        if (device.upperConnect.classService) return {false, kSharingViolation};
        if (inputLength < sizeof(ConnectData) || !input) return {false, kInvalidParameter};
        auto* connect = static_cast<ConnectData*>(input);
        // Saved before the record is changed; otherwise ServiceCallback would end up calling
        // itself.
        device.upperConnect = *connect;
        connect->classDeviceObject = device.self;
        connect->classService = ourService;
        return {true, kSuccess};
    }
    case kIoctlMouseDisconnect: return {false, kNotImplemented};
    case kIoctlI8042HookMouse: {
        if (inputLength < sizeof(HookMouseRequest) || !input) return {false, kInvalidParameter};
        auto* hook = static_cast<HookMouseRequest*>(input);
        device.upperContext = hook->context;
        // Without an upper routine the field keeps its value, null after AddDevice, and
        // HookRoutine then skips the call.
        if (hook->isrRoutine) device.upperIsr = reinterpret_cast<HookIsr>(hook->isrRoutine);
        hook->context = device.self;
        hook->isrRoutine = ourIsr;
        device.isrWritePort = hook->isrWritePort;
        device.callContext = hook->callContext;
        device.queueMousePacket = hook->queueMousePacket;
        return {true, kSuccess};
    }
    default: return {true, kSuccess};
    }
}

Status CreateClose(const FilterDevice& device, bool isCreate, Status current) noexcept {
    // Opening needs a connected class driver; a close keeps the status it came with.
    if (isCreate && !device.upperConnect.classService) return kInvalidDeviceState;
    return current;
}

void ServiceCallback(const FilterDevice& device, MouseInputData* first, MouseInputData* end,
                     uint32_t* consumed) noexcept {
    if (device.virtualDesktop) {
        // The range is half-open, so first == end marks nothing. The OR keeps the packet's other
        // flags, including absolute movement.
        for (MouseInputData* p = first; p < end; ++p) p->flags |= kMouseMoveVirtualDesktop;
    }
    auto service = reinterpret_cast<ClassService>(device.upperConnect.classService);
    // Before a connect there is nobody to forward to, and the consumed count is left untouched.
    if (service) service(device.upperConnect.classDeviceObject, first, end, consumed);
}

uint8_t HookRoutine(const FilterDevice& device, MouseInputData* currentInput, void* currentOutput, uint8_t statusByte,
                    uint8_t* dataByte, uint8_t* continueProcessing, void* mouseState, void* resetSubState) noexcept {
    uint8_t result = 1;
    if (device.upperIsr) {
        result = device.upperIsr(device.upperContext, currentInput, currentOutput, statusByte, dataByte,
                                 continueProcessing, mouseState, resetSubState);
        // The upper routine can end processing either by returning zero or by clearing the flag;
        // both answers go back unchanged.
        if (!result || !*continueProcessing) return result;
    }
    *continueProcessing = 1;
    return result;
}

PnpAction OnPnp(FilterDevice& device, uint8_t minor) noexcept {
    switch (minor) {
    // The started flag waits for StartCompleted, because the lower drivers can still fail the
    // request.
    case kPnpStartDevice: return PnpAction::Start;
    case kPnpSurpriseRemoval: device.surpriseRemoved = true; return PnpAction::PassDown;
    case kPnpRemoveDevice: device.removed = true; return PnpAction::Remove;
    default: return PnpAction::PassDown;
    }
}

void StartCompleted(FilterDevice& device, Status status) noexcept {
    // A failed start leaves every flag as it was; a successful one also clears earlier removal
    // marks.
    if (!Succeeded(status)) return;
    device.started = true;
    device.removed = false;
    device.surpriseRemoved = false;
}

void OnPower(FilterDevice& device, uint8_t minor, uint32_t powerType, uint32_t state) noexcept {
    // Queries and system power requests leave the recorded state alone.
    if (minor == kPowerSetPower && powerType == kDevicePowerType) device.devicePowerState = state;
}

} // namespace tw3::moufilter
