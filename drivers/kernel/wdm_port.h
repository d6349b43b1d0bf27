// The one place the kernel drivers include the platform's WDM header, with the defines it needs
// under C++, and the few declarations mingw-w64 leaves out.
#pragma once

// mingw-w64's wdm.h declares these two interlocked helpers twice when compiled as C++.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#include <ddk/wdm.h>

extern "C" {
// Exported by ntoskrnl; declared only in the file-system kit header, which we do not use.
NTSTATUS NTAPI ObReferenceObjectByName(PUNICODE_STRING name, ULONG attributes, PACCESS_STATE accessState,
                                       ACCESS_MASK desiredAccess, POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode,
                                       PVOID parseContext, PVOID* object);
extern __declspec(dllimport) POBJECT_TYPE* IoDriverObjectType;
extern __declspec(dllimport) POBJECT_TYPE* IoDeviceObjectType;

// Exported by ntoskrnl and documented with the file-system kit, whose header we do not use.
NTSTATUS NTAPI IoGetRequestorSessionId(PIRP irp, PULONG sessionId);
PEPROCESS NTAPI IoGetRequestorProcess(PIRP irp);
PACCESS_TOKEN NTAPI PsReferencePrimaryToken(PEPROCESS process);
VOID NTAPI PsDereferencePrimaryToken(PACCESS_TOKEN token);
BOOLEAN NTAPI SeTokenIsAdmin(PACCESS_TOKEN token);
NTSTATUS NTAPI IoEnumerateDeviceObjectList(PDRIVER_OBJECT driver, PDEVICE_OBJECT* list, ULONG listBytes, PULONG count);
NTSTATUS NTAPI ObOpenObjectByPointer(PVOID object, ULONG attributes, PACCESS_STATE accessState,
                                     ACCESS_MASK desiredAccess, POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode,
                                     PHANDLE handle);
NTSTATUS NTAPI ZwSetSecurityObject(HANDLE handle, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
}

namespace tw3::kernel {
// Sends a request down a copy of the current stack location and waits until the lower drivers have
// finished with it; returns their final status. The request is ours again afterwards: complete it.
NTSTATUS ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) noexcept;
// Tells the kernel port which kernel it runs on; DriverEntry calls it first (PASSIVE_LEVEL).
void DetectHost() noexcept;
// Passes a request down unchanged.
NTSTATUS PassDown(PDEVICE_OBJECT lower, PIRP irp) noexcept;
// Passes a power request down unchanged, letting the power manager send the next one.
NTSTATUS PassDownPower(PDEVICE_OBJECT lower, PIRP irp) noexcept;
} // namespace tw3::kernel
