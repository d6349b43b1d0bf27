// WDM glue of OndraMouFiltr_0: an upper filter below the mouse class driver.
#include "drivers/kernel/wdm_port.h"
#include "drivers/mouse_filter/filter_core.h"

namespace {

using tw3::moufilter::FilterDevice;
using tw3::moufilter::MouseInputData;

// The extension is allocated with the device object, so this reference dies at IoDeleteDevice.
FilterDevice& State(PDEVICE_OBJECT device) { return *static_cast<FilterDevice*>(device->DeviceExtension); }
PDEVICE_OBJECT Lower(PDEVICE_OBJECT device) { return static_cast<PDEVICE_OBJECT>(State(device).lowerDevice); }

// The service callback the class driver's connect data is replaced with.
extern "C" VOID NTAPI ServiceThunk(PDEVICE_OBJECT device, MouseInputData* first, MouseInputData* end, PULONG consumed) {
    static_assert(sizeof(ULONG) == sizeof(uint32_t));
    // The device received here is the filter's own, because the core put it into the connect
    // record beside this thunk.
    tw3::moufilter::ServiceCallback(State(device), first, end, reinterpret_cast<uint32_t*>(consumed));
}

// The i8042 mouse hook; its context is this filter's device object.
extern "C" BOOLEAN NTAPI IsrThunk(PVOID context, MouseInputData* currentInput, PVOID currentOutput, UCHAR statusByte,
                                  PUCHAR dataByte, PBOOLEAN continueProcessing, PVOID mouseState, PVOID resetSubState) {
    // The context is the device object that the core stored in the hook request, so the filter
    // state can be found from it.
    return tw3::moufilter::HookRoutine(State(static_cast<PDEVICE_OBJECT>(context)), currentInput, currentOutput,
                                       statusByte, dataByte, continueProcessing, mouseState, resetSubState);
}

extern "C" NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS s = IoCreateDevice(driver, sizeof(FilterDevice), nullptr, FILE_DEVICE_MOUSE, 0, FALSE, &device);
    if (!NT_SUCCESS(s)) return s;
    RtlZeroMemory(device->DeviceExtension, sizeof(FilterDevice));
    // The returned device is the one that was on top of the stack until now. Requests are sent to
    // it rather than to the physical device, so filters in between are not bypassed.
    PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(device, pdo);
    // Nothing was attached, so deleting the new device undoes everything done so far.
    if (!lower) {
        IoDeleteDevice(device);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    tw3::moufilter::AddDevice(State(device), device, pdo, lower);
    device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    // Cleared last: while this flag is set nothing can attach above, so the state and the lower
    // pointer are in place before requests arrive.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// Completes a request the filter refuses because the device is being removed.
NTSTATUS Refuse(PIRP irp, NTSTATUS s) {
    irp->IoStatus.Status = s;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return s;
}

// Every request goes down under the remove lock, so a removal (or a surprise removal followed by
// the removal) waits until no dispatch still uses the lower device.
extern "C" NTSTATUS NTAPI DispatchPassDown(PDEVICE_OBJECT device, PIRP irp) {
    NTSTATUS s = tw3::moufilter::BeginRequest(State(device), irp);
    if (!NT_SUCCESS(s)) return Refuse(irp, s);
    s = tw3::kernel::PassDown(Lower(device), irp);
    tw3::moufilter::EndRequest(State(device), irp);
    return s;
}

extern "C" NTSTATUS NTAPI DispatchCreateClose(PDEVICE_OBJECT device, PIRP irp) {
    NTSTATUS s = tw3::moufilter::BeginRequest(State(device), irp);
    if (!NT_SUCCESS(s)) return Refuse(irp, s);
    const bool isCreate = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE;
    irp->IoStatus.Status = tw3::moufilter::CreateClose(State(device), isCreate, irp->IoStatus.Status);
    s = tw3::kernel::PassDown(Lower(device), irp);
    tw3::moufilter::EndRequest(State(device), irp);
    return s;
}

extern "C" NTSTATUS NTAPI DispatchInternalControl(PDEVICE_OBJECT device, PIRP irp) {
    NTSTATUS s = tw3::moufilter::BeginRequest(State(device), irp);
    if (!NT_SUCCESS(s)) return Refuse(irp, s);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const auto verdict = tw3::moufilter::InternalDeviceControl(
        State(device), stack->Parameters.DeviceIoControl.IoControlCode,
        stack->Parameters.DeviceIoControl.Type3InputBuffer, stack->Parameters.DeviceIoControl.InputBufferLength,
        reinterpret_cast<void*>(ServiceThunk), reinterpret_cast<void*>(IsrThunk));
    s = verdict.passDown ? tw3::kernel::PassDown(Lower(device), irp) : Refuse(irp, verdict.status);
    tw3::moufilter::EndRequest(State(device), irp);
    return s;
}

extern "C" NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    FilterDevice& state = State(device);
    PDEVICE_OBJECT lower = Lower(device);
    NTSTATUS s = tw3::moufilter::BeginRequest(state, irp);
    if (!NT_SUCCESS(s)) return Refuse(irp, s);
    switch (tw3::moufilter::OnPnp(state, IoGetCurrentIrpStackLocation(irp)->MinorFunction)) {
    case tw3::moufilter::PnpAction::Start: {
        s = tw3::kernel::ForwardAndWait(lower, irp);
        tw3::moufilter::StartCompleted(state, s);
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        break;
    }
    case tw3::moufilter::PnpAction::Remove: {
        // Waits out every request still on its way down before the device goes.
        tw3::moufilter::RemoveAndWait(state, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        s = tw3::kernel::PassDown(lower, irp);
        IoDetachDevice(lower);
        IoDeleteDevice(device);
        return s;
    }
    case tw3::moufilter::PnpAction::PassDown:
    default: s = tw3::kernel::PassDown(lower, irp); break;
    }
    tw3::moufilter::EndRequest(state, irp);
    return s;
}

extern "C" NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
    NTSTATUS s = tw3::moufilter::BeginRequest(State(device), irp);
    if (!NT_SUCCESS(s)) {
        PoStartNextPowerIrp(irp);
        return Refuse(irp, s);
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    tw3::moufilter::OnPower(State(device), stack->MinorFunction, stack->Parameters.Power.Type,
                            stack->Parameters.Power.State.DeviceState);
    s = tw3::kernel::PassDownPower(Lower(device), irp);
    tw3::moufilter::EndRequest(State(device), irp);
    return s;
}

// Each device is deleted by its own remove request, so nothing is left to free. The routine must
// still exist, since a driver without one cannot be unloaded.
extern "C" VOID NTAPI Unload(PDRIVER_OBJECT) {}

} // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    // The bound is inclusive because the constant is the highest valid index. Filling the table
    // first lets unhandled request types reach the lower driver instead of failing; the specific
    // handlers then replace their slots.
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) driver->MajorFunction[i] = DispatchPassDown;
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->DriverUnload = Unload;
    driver->DriverExtension->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}
