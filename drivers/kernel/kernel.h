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

inline constexpr bool Succeeded(Status s) noexcept { return s >= 0; }

// Builds a pool tag from its four characters as they read in a pool dump.
inline constexpr uint32_t PoolTag(const char (&t)[5]) noexcept {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24);
}

// Non-paged pool; nullptr when the pool is exhausted.
void* PoolAllocate(size_t bytes, uint32_t tag) noexcept;
void PoolFree(void* block, uint32_t tag) noexcept;

// Storage for one spin lock; big enough for the platform's lock word.
struct SpinLock {
    alignas(8) uint64_t word;
};
using LockLevel = uint8_t; // the level to return to when the lock is released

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
void RequestComplete(Request* r, Status s, uintptr_t information) noexcept;
void RequestMarkPending(Request* r) noexcept;

// Cancellation of a queued request. Arm with the queue's lock held, after the request is in the
// queue: if it returns false the request was cancelled before it could be armed and the caller still
// owns it. Disarm before taking a request off the queue for completion: false means cancellation has
// begun and the routine will complete the request, so the caller must leave it alone.
using CancelRoutine = void (*)(void* context, Request* r) noexcept;
bool RequestArmCancel(Request* r, CancelRoutine routine, void* context) noexcept;
bool RequestDisarmCancel(Request* r) noexcept;

// Debug trace (DbgPrint format).
void Trace(const char* format, ...) noexcept;

// --- USB hub devices, for the port command -------------------------------------------------------
struct HubDevice; // a device object of the USB hub driver

using HubVisitor = void (*)(void* context, HubDevice* device) noexcept;
// Calls visit for every device object of the driver "\Driver\usbhub", in list order; false when
// that driver is not loaded.
bool ForEachHubDevice(HubVisitor visit, void* context) noexcept;
// Reads the device's hardware-ID property into buffer; returns false on failure, else the number
// of bytes the property occupies in *bytesReturned (never more than capacityBytes).
bool HubDeviceHardwareId(HubDevice* device, char16_t* buffer, uint32_t capacityBytes, uint32_t* bytesReturned) noexcept;
bool HubDeviceHasAttached(HubDevice* device) noexcept;
// Sends an internal device-control request without buffers to the device attached above `device`
// and waits for it. *built is false when the request could not be built (nothing was sent).
Status HubSendPortRequest(HubDevice* device, uint32_t controlCode, bool* built) noexcept;

} // namespace tw3::kernel
