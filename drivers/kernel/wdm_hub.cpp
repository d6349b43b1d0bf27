// The USB hub services of kernel.h on ntoskrnl, for the minidriver's port command; a HubDriver is a
// referenced driver object, a HubDevice a referenced device object. Kept apart so a driver that
// never walks the hub imports nothing the walk needs.
#include "drivers/kernel/kernel.h"

#include "drivers/kernel/wdm_port.h"

namespace tw3::kernel {
namespace {

PDEVICE_OBJECT Device(HubDevice* d) noexcept { return reinterpret_cast<PDEVICE_OBJECT>(d); }

// Who finishes a port request that may be cancelled: its completion routine or the thread that gave
// up waiting and is cancelling it. Whichever comes second lets the completion go on.
enum : LONG { kInFlight = 0, kCancelling = 1, kCancelDone = 2, kCompleted = 3 };

extern "C" NTSTATUS NTAPI PortRequestDone(PDEVICE_OBJECT, PIRP, PVOID context) {
    // The waiting thread has started to cancel: it still uses the request, and completes it again
    // once IoCancelIrp has returned.
    if (InterlockedExchange(static_cast<LONG*>(context), kCompleted) == kCancelling)
        return STATUS_MORE_PROCESSING_REQUIRED;
    return STATUS_CONTINUE_COMPLETION;
}

} // namespace

HubDriver* HubDriverReference(const char16_t* name) noexcept {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, reinterpret_cast<PCWSTR>(name));
    PDRIVER_OBJECT driver = nullptr;
    NTSTATUS s = ObReferenceObjectByName(&text, OBJ_CASE_INSENSITIVE, nullptr, 0, *IoDriverObjectType, KernelMode,
                                         nullptr, reinterpret_cast<PVOID*>(&driver));
    return NT_SUCCESS(s) ? reinterpret_cast<HubDriver*>(driver) : nullptr;
}

void HubDriverRelease(HubDriver* driver) noexcept { ObDereferenceObject(driver); }

Status HubDriverDevices(HubDriver* driver, HubDevice** list, uint32_t capacity, uint32_t* count) noexcept {
    ULONG actual = 0;
    NTSTATUS s =
        IoEnumerateDeviceObjectList(reinterpret_cast<PDRIVER_OBJECT>(driver), reinterpret_cast<PDEVICE_OBJECT*>(list),
                                    capacity * static_cast<ULONG>(sizeof(PDEVICE_OBJECT)), &actual);
    *count = actual;
    return s;
}

void HubDeviceRelease(HubDevice* device) noexcept { ObDereferenceObject(Device(device)); }

bool HubDeviceIsPdo(HubDevice* device) noexcept { return (Device(device)->Flags & DO_BUS_ENUMERATED_DEVICE) != 0; }

bool HubDeviceHardwareId(HubDevice* device, char16_t* buffer, uint32_t capacityBytes,
                         uint32_t* bytesReturned) noexcept {
    ULONG length = 0;
    NTSTATUS s = IoGetDeviceProperty(Device(device), DevicePropertyHardwareID, capacityBytes, buffer, &length);
    if (!NT_SUCCESS(s)) return false;
    *bytesReturned = length < capacityBytes ? length : capacityBytes;
    return true;
}

HubDevice* HubDeviceTopReference(HubDevice* device) noexcept {
    return reinterpret_cast<HubDevice*>(IoGetAttachedDeviceReference(Device(device)));
}

Status HubSendPortRequest(HubDevice* target, uint32_t controlCode, uint32_t timeoutMs, bool* built) noexcept {
    PDEVICE_OBJECT top = Device(target);
    KEVENT done;
    IO_STATUS_BLOCK io;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = IoBuildDeviceIoControlRequest(controlCode, top, nullptr, 0, nullptr, 0, TRUE, &done, &io);
    *built = irp != nullptr;
    if (!irp) return kInsufficientResources;
    // The I/O manager frees the request when it completes; until then `state` says who may touch it.
    LONG state = kInFlight;
    IoSetCompletionRoutine(irp, PortRequestDone, &state, TRUE, TRUE, TRUE);
    NTSTATUS s = IoCallDriver(top, irp);
    if (s != STATUS_PENDING) return s;
    LARGE_INTEGER limit;
    limit.QuadPart = -static_cast<LONGLONG>(timeoutMs) * 10000; // relative, in 100 ns units
    if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &limit) != STATUS_TIMEOUT) return io.Status;
    // Out of time: cancel it, then wait it out, since the event and status block live here.
    if (InterlockedExchange(&state, kCancelling) == kInFlight) {
        IoCancelIrp(irp);
        // Completed while we cancelled: its routine held the completion back for us to go on with.
        if (InterlockedExchange(&state, kCancelDone) == kCompleted) IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return kIoTimeout;
}

} // namespace tw3::kernel
