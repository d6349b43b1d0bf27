// WDM glue of OndraHid_0: registers with the HID class driver and unpacks its requests into the core,
// and serves the control device whose cleanup lets go of what the client held down.
#include "common/protocol.h"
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

// --- Control device ----------------------------------------------------------------------------
// The HID class driver takes over the driver object's dispatch table and would treat the control
// device as one of its own. Every major function therefore comes to DispatchRouted first, which
// serves the control device (told apart by a device type the class driver never uses) and hands
// everything else to the class driver's routine.
constexpr DEVICE_TYPE kControlDeviceType = 0x8A3D;
PDRIVER_DISPATCH gClassDispatch[IRP_MJ_MAXIMUM_FUNCTION + 1];
PDEVICE_OBJECT gControl;
HidDevice* gControlOwner; // the device the control device serves
tw3::vhid::ControlLink gLink;
WCHAR gDeviceName[64];
WCHAR gLinkName[64];

// prefix + the contract's control-device name into `out`.
void ControlName(WCHAR (&out)[64], const WCHAR* prefix, UNICODE_STRING* name) {
    size_t n = 0;
    for (const WCHAR* p = prefix; *p && n + 1 < 64; ++p) out[n++] = *p;
    for (const char16_t* p = tw3::kVirtualControlName; *p && n + 1 < 64; ++p) out[n++] = static_cast<WCHAR>(*p);
    out[n] = 0;
    RtlInitUnicodeString(name, out);
}

bool SecureControl(PDEVICE_OBJECT control) {
    alignas(8) uint8_t descriptor[128];
    if (!tw3::vhid::ControlDeviceSecurityDescriptor(descriptor, sizeof descriptor)) return false;
    HANDLE handle = nullptr;
    NTSTATUS s =
        ObOpenObjectByPointer(control, OBJ_KERNEL_HANDLE, nullptr, WRITE_DAC, *IoDeviceObjectType, KernelMode, &handle);
    if (!NT_SUCCESS(s)) return false;
    s = ZwSetSecurityObject(handle, DACL_SECURITY_INFORMATION, descriptor);
    ZwClose(handle);
    return NT_SUCCESS(s);
}

// Creates the control device for the first device; without its security there is none, and the
// collections work as before.
void CreateControl(PDRIVER_OBJECT driver, HidDevice& device) {
    if (gControl) return;
    UNICODE_STRING deviceName, linkName;
    ControlName(gDeviceName, L"\\Device\\", &deviceName);
    ControlName(gLinkName, L"\\DosDevices\\", &linkName);
    PDEVICE_OBJECT control = nullptr;
    NTSTATUS s = IoCreateDevice(driver, 0, &deviceName, kControlDeviceType, FILE_DEVICE_SECURE_OPEN, FALSE, &control);
    if (!NT_SUCCESS(s)) {
        tw3::kernel::Trace("control device not created: %x\n", static_cast<unsigned>(s));
        return;
    }
    // Opens are refused while DO_DEVICE_INITIALIZING is set, so no one opens it before its DACL.
    if (!SecureControl(control)) {
        tw3::kernel::Trace("control device dropped: its security could not be set\n");
        IoDeleteDevice(control);
        return;
    }
    s = IoCreateSymbolicLink(&linkName, &deviceName);
    if (!NT_SUCCESS(s)) {
        IoDeleteDevice(control);
        return;
    }
    tw3::vhid::ControlAttach(gLink, device);
    gControl = control;
    gControlOwner = &device;
    control->Flags &= ~DO_DEVICE_INITIALIZING;
}

// A handle still open keeps the device object until it is closed; its cleanup then finds the link
// detached and does nothing.
void DeleteControl(HidDevice& device) {
    if (!gControl || gControlOwner != &device) return;
    tw3::vhid::ControlDetach(gLink);
    UNICODE_STRING linkName;
    RtlInitUnicodeString(&linkName, gLinkName);
    IoDeleteSymbolicLink(&linkName);
    IoDeleteDevice(gControl);
    gControl = nullptr;
    gControlOwner = nullptr;
}

NTSTATUS ServeControl(PIRP irp) {
    NTSTATUS s = STATUS_SUCCESS;
    switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE: break;
    case IRP_MJ_CLEANUP: tw3::vhid::ControlCleanup(gLink); break;
    default: s = STATUS_INVALID_DEVICE_REQUEST; break;
    }
    irp->IoStatus.Status = s;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return s;
}

extern "C" NTSTATUS NTAPI DispatchRouted(PDEVICE_OBJECT device, PIRP irp) {
    if (device->DeviceType == kControlDeviceType) return ServeControl(irp);
    return gClassDispatch[IoGetCurrentIrpStackLocation(irp)->MajorFunction](device, irp);
}

// The HID class driver has created and attached the functional device object.
extern "C" NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT fdo) {
    tw3::vhid::AddDevice(State(fdo), fdo);
    CreateControl(driver, State(fdo));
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
        if (stack->MinorFunction == tw3::vhid::kPnpRemoveDevice) {
            DeleteControl(device);
            tw3::vhid::RemoveDevice(device);
        }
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
    tw3::kernel::DetectHost();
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
    NTSTATUS s = HidRegisterMinidriver(&registration);
    if (!NT_SUCCESS(s)) return s;
    tw3::vhid::ControlLinkInit(gLink);
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) {
        gClassDispatch[i] = driver->MajorFunction[i];
        driver->MajorFunction[i] = DispatchRouted;
    }
    return STATUS_SUCCESS;
}
