// The kernel services of kernel.h on ntoskrnl; a Request is an IRP.
#include "drivers/kernel/kernel.h"

#include <stdarg.h>

#include "drivers/kernel/wdm_port.h"

namespace tw3::kernel {
namespace {

// The core sees only the opaque Request pointer. The cast is free in both directions, so a Request
// and its IRP share one lifetime and neither may be used after completion.
PIRP Irp(Request* r) noexcept { return reinterpret_cast<PIRP>(r); }

// While a request is queued its driver-context words belong to us: they carry the core's routine.
constexpr int kCancelRoutineSlot = 0;
constexpr int kCancelContextSlot = 1;

// The I/O manager calls this with the system cancel lock held. The lock is released first because
// the core's routine takes its own device lock and completes the request, neither of which should
// happen under the system-wide lock.
extern "C" void NTAPI CancelThunk(PDEVICE_OBJECT, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto routine = reinterpret_cast<CancelRoutine>(irp->Tail.Overlay.DriverContext[kCancelRoutineSlot]);
    routine(irp->Tail.Overlay.DriverContext[kCancelContextSlot], reinterpret_cast<Request*>(irp));
}

// Returning STATUS_MORE_PROCESSING_REQUIRED stops completion at this driver, so the IRP stays
// valid for ForwardAndWait to read and for its caller to complete.
extern "C" NTSTATUS NTAPI SignalWhenDone(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

NTSTATUS ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) noexcept {
    KEVENT done;
    // The event lives on this stack, so the function must not return while the lower driver can
    // still signal it. The KernelMode wait also keeps the stack resident.
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalWhenDone, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(lower, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    // IoCallDriver may have returned STATUS_PENDING, so the final status is taken from the IRP
    // itself.
    return irp->IoStatus.Status;
}

// The lower driver reuses this driver's stack location, so no completion routine can be set here
// and the IRP must not be touched after the call.
NTSTATUS PassDown(PDEVICE_OBJECT lower, PIRP irp) noexcept {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(lower, irp);
}

NTSTATUS PassDownPower(PDEVICE_OBJECT lower, PIRP irp) noexcept {
    // This must run while the current stack location is still this driver's, hence before the
    // skip.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(lower, irp);
}

Irql CurrentIrql() noexcept { return KeGetCurrentIrql(); }

// Nonpaged memory can be allocated and touched with a spin lock held, as the HID core does when it
// queues reports. The block is not zeroed, and null means failure.
void* PoolAllocate(size_t bytes, uint32_t tag) noexcept { return ExAllocatePoolWithTag(NonPagedPoolNx, bytes, tag); }

void PoolFree(void* block, uint32_t tag) noexcept { ExFreePoolWithTag(block, tag); }

void SpinLockInit(SpinLock& lock) noexcept {
    static_assert(sizeof(KSPIN_LOCK) <= sizeof(SpinLock));
    KeInitializeSpinLock(reinterpret_cast<PKSPIN_LOCK>(&lock.word));
}

// Raises to DISPATCH_LEVEL and returns the earlier level, which the caller must hand back to
// SpinLockRelease.
LockLevel SpinLockAcquire(SpinLock& lock) noexcept {
    KIRQL level;
    KeAcquireSpinLock(reinterpret_cast<PKSPIN_LOCK>(&lock.word), &level);
    return level;
}

void SpinLockRelease(SpinLock& lock, LockLevel previous) noexcept {
    KeReleaseSpinLock(reinterpret_cast<PKSPIN_LOCK>(&lock.word), previous);
}

uint32_t RequestControlCode(Request* r) noexcept {
    return IoGetCurrentIrpStackLocation(Irp(r))->Parameters.DeviceIoControl.IoControlCode;
}
void* RequestUserBuffer(Request* r) noexcept { return Irp(r)->UserBuffer; }
uint32_t RequestOutputLength(Request* r) noexcept {
    return IoGetCurrentIrpStackLocation(Irp(r))->Parameters.DeviceIoControl.OutputBufferLength;
}
uint32_t RequestInputLength(Request* r) noexcept {
    return IoGetCurrentIrpStackLocation(Irp(r))->Parameters.DeviceIoControl.InputBufferLength;
}
void* RequestInputBuffer(Request* r) noexcept {
    return IoGetCurrentIrpStackLocation(Irp(r))->Parameters.DeviceIoControl.Type3InputBuffer;
}
Status RequestStatus(Request* r) noexcept { return Irp(r)->IoStatus.Status; }
void RequestSetStatus(Request* r, Status s) noexcept { Irp(r)->IoStatus.Status = s; }
void RequestSetInformation(Request* r, uintptr_t information) noexcept { Irp(r)->IoStatus.Information = information; }

// Ownership ends here: the IRP may be freed before IoCompleteRequest returns.
void RequestComplete(Request* r, Status s, uintptr_t information) noexcept {
    PIRP irp = Irp(r);
    irp->IoStatus.Status = s;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void RequestMarkPending(Request* r) noexcept { IoMarkIrpPending(Irp(r)); }

// True means the request may stay queued; false means the caller has it back and must complete it.
// Both context words are stored before the routine is set, since CancelThunk can run immediately
// afterwards.
bool RequestArmCancel(Request* r, CancelRoutine routine, void* context) noexcept {
    PIRP irp = Irp(r);
    irp->Tail.Overlay.DriverContext[kCancelRoutineSlot] = reinterpret_cast<PVOID>(routine);
    irp->Tail.Overlay.DriverContext[kCancelContextSlot] = context;
    IoSetCancelRoutine(irp, CancelThunk);
    // Cancelled before the routine was in place: whoever takes it back owns the request.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) return false;
    // Cancel may be set even here. The cancel path has then already taken the routine, and
    // CancelThunk will finish the request.
    return true;
}

// The exchange is atomic, so either this caller or the cancel path gets the routine. False means
// the caller must not complete the request.
bool RequestDisarmCancel(Request* r) noexcept { return IoSetCancelRoutine(Irp(r), nullptr) != nullptr; }

namespace {
// Wine runs drivers in a user-mode host with one session; the requests its HID class driver sends
// come from that host, which cannot name the writer (asking faults there).
bool gSingleSessionHost;
} // namespace

void DetectHost() noexcept {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"wine_ntoskrnl_main_loop");
    gSingleSessionHost = MmGetSystemRoutineAddress(&name) != nullptr;
}

bool RequestorSession(Request* r, uint32_t* session) noexcept {
    if (gSingleSessionHost) {
        *session = ActiveConsoleSession();
        return true;
    }
    ULONG id = 0;
    if (!NT_SUCCESS(IoGetRequestorSessionId(Irp(r), &id))) return false;
    *session = id;
    return true;
}

uint32_t ActiveConsoleSession() noexcept {
    // KUSER_SHARED_DATA.ActiveConsoleId, at offset 0x2D8 of the page the kernel shares with every
    // process (what WTSGetActiveConsoleSessionId reads in user mode).
    // Read with a plain move: Wine, which runs drivers in user mode, emulates moves from this page
    // but no other instruction that reads it (a compare straight from memory faults there).
    constexpr uintptr_t kSharedData = 0xFFFFF78000000000ull;
    const auto* id = reinterpret_cast<const volatile ULONG*>(kSharedData + 0x2D8);
    ULONG value;
    __asm__ volatile("movl %1, %0" : "=r"(value) : "m"(*id));
    return value;
}

Principal* RequestorReference(Request* r) noexcept {
    PEPROCESS process = IoGetRequestorProcess(Irp(r));
    if (!process) return nullptr;
    ObReferenceObject(process);
    return reinterpret_cast<Principal*>(process);
}

bool PrincipalIsAdministrator(Principal* p) noexcept {
    PACCESS_TOKEN token = PsReferencePrimaryToken(reinterpret_cast<PEPROCESS>(p));
    if (!token) return false;
    const bool admin = SeTokenIsAdmin(token) != FALSE;
    PsDereferencePrimaryToken(token);
    return admin;
}

void PrincipalRelease(Principal* p) noexcept { ObDereferenceObject(p); }

namespace {

struct WorkBlock {
    PIO_WORKITEM item;
    WorkRoutine routine;
    void* context;
};
constexpr ULONG kWorkTag = PoolTag("ZelW");

extern "C" void NTAPI WorkThunk(PDEVICE_OBJECT, PVOID context) {
    auto* block = static_cast<WorkBlock*>(context);
    block->routine(reinterpret_cast<Work*>(block), block->context);
}

} // namespace

Work* WorkAllocate(void* deviceObject) noexcept {
    if (!deviceObject) return nullptr;
    auto* block = static_cast<WorkBlock*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(WorkBlock), kWorkTag));
    if (!block) return nullptr;
    block->item = IoAllocateWorkItem(static_cast<PDEVICE_OBJECT>(deviceObject));
    if (!block->item) {
        ExFreePoolWithTag(block, kWorkTag);
        return nullptr;
    }
    return reinterpret_cast<Work*>(block);
}

void WorkQueue(Work* work, WorkRoutine routine, void* context) noexcept {
    auto* block = reinterpret_cast<WorkBlock*>(work);
    block->routine = routine;
    block->context = context;
    IoQueueWorkItem(block->item, WorkThunk, DelayedWorkQueue, block);
}

void WorkFree(Work* work) noexcept {
    auto* block = reinterpret_cast<WorkBlock*>(work);
    IoFreeWorkItem(block->item);
    ExFreePoolWithTag(block, kWorkTag);
}

static_assert(sizeof(IO_REMOVE_LOCK) <= sizeof(RemoveLock));
static PIO_REMOVE_LOCK Lock(RemoveLock& lock) noexcept { return reinterpret_cast<PIO_REMOVE_LOCK>(lock.storage); }

void RemoveLockInit(RemoveLock& lock, uint32_t tag) noexcept {
    IoInitializeRemoveLockEx(Lock(lock), tag, 0, 0, sizeof(IO_REMOVE_LOCK));
}

Status RemoveLockAcquire(RemoveLock& lock, void* tag) noexcept {
    return IoAcquireRemoveLockEx(Lock(lock), tag, "", 1, sizeof(IO_REMOVE_LOCK));
}

void RemoveLockRelease(RemoveLock& lock, void* tag) noexcept {
    IoReleaseRemoveLockEx(Lock(lock), tag, sizeof(IO_REMOVE_LOCK));
}

void RemoveLockReleaseAndWait(RemoveLock& lock, void* tag) noexcept {
    IoReleaseRemoveLockAndWaitEx(Lock(lock), tag, sizeof(IO_REMOVE_LOCK));
}

void Trace(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    vDbgPrintEx(DPFLTR_IHVDRIVER_ID, DPFLTR_INFO_LEVEL, format, args);
    va_end(args);
}

} // namespace tw3::kernel
