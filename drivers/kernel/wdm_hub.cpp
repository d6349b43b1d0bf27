// The USB hub services of kernel.h on ntoskrnl, for the minidriver's port command; a HubDevice is a
// device object of the hub driver. Kept apart so a driver that never walks the hub imports nothing
// the walk needs.
#include "drivers/kernel/kernel.h"

#include "drivers/kernel/wdm_port.h"

namespace tw3::kernel {
namespace {

PDEVICE_OBJECT Device(HubDevice* d) noexcept { return reinterpret_cast<PDEVICE_OBJECT>(d); }

} // namespace

bool ForEachHubDevice(HubVisitor visit, void* context) noexcept {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, const_cast<PWSTR>(L"\\Driver\\usbhub"));
    PDRIVER_OBJECT hub = nullptr;
    NTSTATUS s = ObReferenceObjectByName(&name, OBJ_CASE_INSENSITIVE, nullptr, 0, *IoDriverObjectType, KernelMode,
                                         nullptr, reinterpret_cast<PVOID*>(&hub));
    if (!NT_SUCCESS(s) || !hub) return false;
    for (PDEVICE_OBJECT d = hub->DeviceObject; d; d = d->NextDevice) visit(context, reinterpret_cast<HubDevice*>(d));
    ObDereferenceObject(hub);
    return true;
}

bool HubDeviceHardwareId(HubDevice* device, char16_t* buffer, uint32_t capacityBytes,
                         uint32_t* bytesReturned) noexcept {
    ULONG length = 0;
    NTSTATUS s = IoGetDeviceProperty(Device(device), DevicePropertyHardwareID, capacityBytes, buffer, &length);
    if (!NT_SUCCESS(s)) return false;
    *bytesReturned = length < capacityBytes ? length : capacityBytes;
    return true;
}

bool HubDeviceHasAttached(HubDevice* device) noexcept { return Device(device)->AttachedDevice != nullptr; }

Status HubSendPortRequest(HubDevice* device, uint32_t controlCode, bool* built) noexcept {
    PDEVICE_OBJECT target = Device(device)->AttachedDevice;
    KEVENT done;
    IO_STATUS_BLOCK io;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = IoBuildDeviceIoControlRequest(controlCode, target, nullptr, 0, nullptr, 0, TRUE, &done, &io);
    *built = irp != nullptr;
    if (!irp) return kInsufficientResources;
    NTSTATUS s = IoCallDriver(target, irp);
    if (s == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        s = io.Status;
    }
    return s;
}

} // namespace tw3::kernel
