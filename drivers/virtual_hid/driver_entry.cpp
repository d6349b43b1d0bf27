// WDM glue of OndraHid_0: registers with the HID class driver and unpacks its requests into the core.
#include "drivers/kernel/wdm_port.h"
#include "drivers/virtual_hid/hid_core.h"

namespace {

using tw3::vhid::HidDevice;

// The HID class driver's registration record and the head of its device extension; mingw-w64 ships
// no header for the minidriver interface, so these follow the documented layouts.
struct HidMinidriverRegistration {
    ULONG revision;
    PDRIVER_OBJECT driverObject;
    PUNICODE_STRING registryPath;
    ULONG deviceExtensionSize;
    BOOLEAN devicesArePolled;
    UCHAR reserved[3];
};
static_assert(sizeof(HidMinidriverRegistration) == 32);

struct HidClassExtension {
    PDEVICE_OBJECT physicalDeviceObject;
    PDEVICE_OBJECT nextDeviceObject;
    PVOID miniDeviceExtension;
};
static_assert(sizeof(HidClassExtension) == 24);

extern "C" NTSTATUS NTAPI HidRegisterMinidriver(HidMinidriverRegistration* registration);

HidClassExtension& ClassExtension(PDEVICE_OBJECT fdo) { return *static_cast<HidClassExtension*>(fdo->DeviceExtension); }
HidDevice& State(PDEVICE_OBJECT fdo) { return *static_cast<HidDevice*>(ClassExtension(fdo).miniDeviceExtension); }
tw3::kernel::Request* AsRequest(PIRP irp) { return reinterpret_cast<tw3::kernel::Request*>(irp); }

// The HID class driver has created and attached the functional device object.
extern "C" NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT, PDEVICE_OBJECT fdo) {
    tw3::vhid::AddDevice(State(fdo));
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI DispatchInternalControl(PDEVICE_OBJECT fdo, PIRP irp) {
    return tw3::vhid::DeviceControl(State(fdo), AsRequest(irp));
}

// Whether the stack location above the current one is this device's own: then the query is about
// the root-enumerated device itself and belongs to the drivers below.
bool QueryIsForThisDevice(PDEVICE_OBJECT fdo, PIRP irp) {
    if (irp->CurrentLocation >= irp->StackCount) return false;
    return (IoGetCurrentIrpStackLocation(irp) + 1)->DeviceObject == fdo;
}

extern "C" NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT fdo, PIRP irp) {
    HidDevice& device = State(fdo);
    PDEVICE_OBJECT lower = ClassExtension(fdo).nextDeviceObject;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (tw3::vhid::OnPnp(device, stack->MinorFunction)) {
    case tw3::vhid::PnpAction::Start: {
        NTSTATUS s = tw3::kernel::ForwardAndWait(lower, irp);
        tw3::vhid::StartCompleted(device, s);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return s;
    }
    case tw3::vhid::PnpAction::PassDownSuccess:
        if (stack->MinorFunction == tw3::vhid::kPnpRemoveDevice) tw3::vhid::ReleaseReports(device);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return tw3::kernel::PassDown(lower, irp);
    case tw3::vhid::PnpAction::QueryId: {
        if (QueryIsForThisDevice(fdo, irp)) return tw3::kernel::PassDown(lower, irp);
        void* ids = nullptr;
        bool handled = false;
        NTSTATUS s = tw3::vhid::QueryId(stack->Parameters.QueryId.IdType, &ids, &handled);
        if (handled) {
            irp->IoStatus.Status = s;
            irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(ids);
        }
        s = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return s;
    }
    case tw3::vhid::PnpAction::PassDown:
    default: return tw3::kernel::PassDown(lower, irp);
    }
}

extern "C" NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT fdo, PIRP irp) {
    return tw3::kernel::PassDownPower(ClassExtension(fdo).nextDeviceObject, irp);
}

extern "C" VOID NTAPI Unload(PDRIVER_OBJECT) {}

} // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->DriverUnload = Unload;
    driver->DriverExtension->AddDevice = AddDevice;

    HidMinidriverRegistration registration;
    RtlZeroMemory(&registration, sizeof registration);
    registration.revision = 1;
    registration.driverObject = driver;
    registration.registryPath = registryPath;
    registration.deviceExtensionSize = sizeof(HidDevice);
    registration.devicesArePolled = FALSE;
    return HidRegisterMinidriver(&registration);
}
