// The kernel services both driver cores use. The cores see only these declarations; the WDM port
// (wdm_kernel.cpp) maps them onto ntoskrnl, and the user-mode port (host_kernel.cpp) lets the cores
// run under the host tests and the fuzzer. Freestanding: no standard library beyond <cstdint>.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw3::kernel {

using Status = int32_t;

inline constexpr Status kSuccess = 0;
inline constexpr Status kPending = 0x00000103;
inline constexpr Status kUnsuccessful = static_cast<Status>(0xC0000001u);
inline constexpr Status kNotImplemented = static_cast<Status>(0xC0000002u);
inline constexpr Status kInvalidParameter = static_cast<Status>(0xC000000Du);
inline constexpr Status kSharingViolation = static_cast<Status>(0xC0000043u);
inline constexpr Status kInsufficientResources = static_cast<Status>(0xC000009Au);
inline constexpr Status kNotSupported = static_cast<Status>(0xC00000BBu);
inline constexpr Status kCancelled = static_cast<Status>(0xC0000120u);
inline constexpr Status kBufferTooSmall = static_cast<Status>(0xC0000023u);
inline constexpr Status kInvalidDeviceState = static_cast<Status>(0xC0000184u);
inline constexpr Status kDeviceNotConnected = static_cast<Status>(0xC000009Du);
inline constexpr Status kAccessDenied = static_cast<Status>(0xC0000022u);
inline constexpr Status kDeletePending = static_cast<Status>(0xC0000056u);
inline constexpr Status kIoTimeout = static_cast<Status>(0xC00000B5u);
inline constexpr Status kNoSuchDevice = static_cast<Status>(0xC000000Eu);

inline constexpr bool Succeeded(Status s) noexcept { return s >= 0; }

// Builds a pool tag from its four characters as they read in a pool dump.
inline constexpr uint32_t PoolTag(const char (&t)[5]) noexcept {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24);
}

// Interrupt request levels. Each service below names the highest level it may be called at, as the
// kernel's documentation does; the host kernel fails a test that calls one above it.
using Irql = uint8_t;
inline constexpr Irql kPassiveLevel = 0;
inline constexpr Irql kApcLevel = 1;
inline constexpr Irql kDispatchLevel = 2;
Irql CurrentIrql() noexcept;

// Non-paged pool; nullptr when the pool is exhausted. At or below DISPATCH_LEVEL, as is freeing.
void* PoolAllocate(size_t bytes, uint32_t tag) noexcept;
void PoolFree(void* block, uint32_t tag) noexcept;

// Storage for one spin lock; big enough for the platform's lock word.
struct SpinLock {
    alignas(8) uint64_t word;
};
using LockLevel = Irql; // the level to return to when the lock is released

// Acquiring raises to DISPATCH_LEVEL (from at most that); releasing returns to the level acquiring
// returned. A spin lock is never taken twice by one thread.
void SpinLockInit(SpinLock& lock) noexcept;
LockLevel SpinLockAcquire(SpinLock& lock) noexcept;
void SpinLockRelease(SpinLock& lock, LockLevel previous) noexcept;

// One I/O request (an IRP under WDM). Opaque to the cores.
struct Request;

uint32_t RequestControlCode(Request* r) noexcept;
// The request's user buffer: for HID minidriver requests the transfer packet or the output buffer.
void* RequestUserBuffer(Request* r) noexcept;
uint32_t RequestOutputLength(Request* r) noexcept;
uint32_t RequestInputLength(Request* r) noexcept;
// The input buffer of an internal device-control request (METHOD_NEITHER's Type3InputBuffer).
void* RequestInputBuffer(Request* r) noexcept;

Status RequestStatus(Request* r) noexcept;
void RequestSetStatus(Request* r, Status s) noexcept;
void RequestSetInformation(Request* r, uintptr_t information) noexcept;
// Sets status and information and hands the request back; the request must not be touched after.
// At or below DISPATCH_LEVEL, and never with one of our spin locks held: the completion routines of
// the drivers above run inside the call and may send us the next request.
void RequestComplete(Request* r, Status s, uintptr_t information) noexcept;
void RequestMarkPending(Request* r) noexcept;

// Cancellation of a queued request. Arm with the queue's lock held, after the request is in the
// queue: if it returns false the request was cancelled before it could be armed and the caller still
// owns it. Disarm before taking a request off the queue for completion: false means cancellation has
// begun and the routine will complete the request, so the caller must leave it alone.
using CancelRoutine = void (*)(void* context, Request* r) noexcept;
bool RequestArmCancel(Request* r, CancelRoutine routine, void* context) noexcept;
bool RequestDisarmCancel(Request* r) noexcept;
// Cancel routines run at DISPATCH_LEVEL.

// --- Who sent a request ----------------------------------------------------------------------------
// The session of the user-mode process that sent the request; false when the request comes from
// kernel mode on a system thread, where no user's session owns it. At or below APC_LEVEL.
bool RequestorSession(Request* r, uint32_t* session) noexcept;
// The session attached to the physical console, the one fast user switching puts in front. Any level.
uint32_t ActiveConsoleSession() noexcept;

// The process that sent a request, referenced so it can be asked about later at PASSIVE_LEVEL.
struct Principal;
// nullptr when it cannot be told. At or below DISPATCH_LEVEL, as is releasing.
Principal* RequestorReference(Request* r) noexcept;
// Whether the process's token holds the Administrators group enabled (an elevated token under UAC).
// PASSIVE_LEVEL.
bool PrincipalIsAdministrator(Principal* p) noexcept;
void PrincipalRelease(Principal* p) noexcept;

// --- Work at PASSIVE_LEVEL -------------------------------------------------------------------------
struct Work;
using WorkRoutine = void (*)(Work* work, void* context) noexcept;
// A work item for deviceObject, which stays referenced while the work is queued; nullptr when the
// pool is exhausted. Allocating, queueing and freeing: at or below DISPATCH_LEVEL.
Work* WorkAllocate(void* deviceObject) noexcept;
// Runs routine once on a system thread at PASSIVE_LEVEL. The routine may free the item.
void WorkQueue(Work* work, WorkRoutine routine, void* context) noexcept;
void WorkFree(Work* work) noexcept;

// --- Remove lock -----------------------------------------------------------------------------------
// Storage for the kernel's remove lock (its free-build block: a flag, a count and an event).
struct RemoveLock {
    alignas(8) uint8_t storage[32];
};
void RemoveLockInit(RemoveLock& lock, uint32_t tag) noexcept;
// kSuccess, or kDeletePending once RemoveLockReleaseAndWait has begun. At or below DISPATCH_LEVEL,
// as is releasing. `tag` names the holder (the request) and is given back to the release.
Status RemoveLockAcquire(RemoveLock& lock, void* tag) noexcept;
void RemoveLockRelease(RemoveLock& lock, void* tag) noexcept;
// Releases the caller's own acquisition and waits until every other holder has released; after it
// every acquire fails. PASSIVE_LEVEL.
void RemoveLockReleaseAndWait(RemoveLock& lock, void* tag) noexcept;

// Debug trace (DbgPrint format).
void Trace(const char* format, ...) noexcept;

// --- USB hub devices, for the port command -------------------------------------------------------
// Every hub service runs at PASSIVE_LEVEL; releasing a reference at or below DISPATCH_LEVEL.
struct HubDriver; // a hub driver's driver object, referenced
struct HubDevice; // one of its device objects, referenced

// The driver object of `name` ("\\Driver\\usbhub"), referenced; nullptr when it is not loaded.
HubDriver* HubDriverReference(const char16_t* name) noexcept;
void HubDriverRelease(HubDriver* driver) noexcept;
// The driver's device objects as they are now, each referenced, in list[0 .. *count). When they do
// not fit in `capacity`, kBufferTooSmall with the number there are in *count and nothing referenced.
Status HubDriverDevices(HubDriver* driver, HubDevice** list, uint32_t capacity, uint32_t* count) noexcept;
void HubDeviceRelease(HubDevice* device) noexcept;
// Whether the device object is a PDO (a bus driver enumerated it): only a PDO has device properties.
bool HubDeviceIsPdo(HubDevice* device) noexcept;
// Reads a PDO's hardware-ID property into buffer; returns false on failure, else the number of
// bytes the property occupies in *bytesReturned (never more than capacityBytes).
bool HubDeviceHardwareId(HubDevice* device, char16_t* buffer, uint32_t capacityBytes, uint32_t* bytesReturned) noexcept;
// The highest device of the stack `device` belongs to, referenced (the device itself when nothing is
// attached above it).
HubDevice* HubDeviceTopReference(HubDevice* device) noexcept;
// Sends an internal device-control request without buffers to `target` and waits for it at most
// timeoutMs; if it has not completed by then it is cancelled and waited out, and the result is
// kIoTimeout. *built is false when the request could not be built (nothing was sent).
Status HubSendPortRequest(HubDevice* target, uint32_t controlCode, uint32_t timeoutMs, bool* built) noexcept;

} // namespace tw3::kernel
