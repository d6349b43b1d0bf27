// The exported functions of Crelink.dll as its callers (client, OndraDll, installer) see them:
// 32-bit arguments in the Windows API calling convention, fetched by name at run time.
// Pointer arguments are 32-bit addresses in the 32-bit processes that use the library.
#pragma once

#include <cstdint>

#include "common/records.h"

#if defined(_WIN32) && !defined(_WIN64)
#define TW3_STDCALL __stdcall
#else
#define TW3_STDCALL
#endif

namespace tw3 {

// The callback's one argument; it returns 1.
// 32-bit layout: kind at offset 0 (kNotifyReportReceived), pointer to the request record at
// offset 8 (request: tag at 0, pointer to the transfer record at 16; transfer: pointer to the
// received bytes at 28).
using CrelinkCallback = int(TW3_STDCALL*)(void* notification);

using CrelinkInit = int(TW3_STDCALL*)(uint32_t tag);
using CrelinkEnd = int(TW3_STDCALL*)(uint32_t tag);
using CrelinkDebug = int(TW3_STDCALL*)(uint32_t level);
using CrelinkRequestGetDeviceCount = int(TW3_STDCALL*)(const DeviceSelector* selector, uint32_t zero1, uint32_t zero2,
                                                       uint32_t check, uint32_t zero3);
using CrelinkRequestWriteOne = int(TW3_STDCALL*)(const DeviceSelector* selector, uint32_t zero1, uint32_t zero2,
                                                 const uint8_t* data, uint32_t length, uint32_t check, uint32_t zero3);
using CrelinkRequestWrite = int(TW3_STDCALL*)(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag,
                                              const uint8_t* data, uint32_t length, uint32_t check, uint32_t* unitId);
using CrelinkRequestStatusWrite = int(TW3_STDCALL*)(const DeviceSelector* selector, CrelinkCallback callback,
                                                    uint32_t tag, const uint8_t* data, uint32_t length, uint32_t check,
                                                    uint32_t* unitId);
using CrelinkRequestStatusGet = int(TW3_STDCALL*)(const DeviceSelector* selector, CrelinkCallback callback,
                                                  uint32_t tag, uint32_t check, uint32_t* unitId);
using CrelinkRequestAsyncRead = int(TW3_STDCALL*)(const DeviceSelector* selector, CrelinkCallback callback,
                                                  uint32_t tag, uint32_t check, uint32_t* unitId);
using CrelinkDeleteRequestFromUnitId = int(TW3_STDCALL*)(uint32_t unitId);
using CrelinkDeleteRequestFromHandle = int(TW3_STDCALL*)(CrelinkCallback callback);

// The table a caller fills by name (GetProcAddress) or, in tests, with fakes.
struct CrelinkFunctions {
    CrelinkDebug Debug = nullptr;
    CrelinkInit Init = nullptr;
    CrelinkEnd End = nullptr;
    CrelinkRequestGetDeviceCount RequestGetDeviceCount = nullptr;
    CrelinkDeleteRequestFromUnitId DeleteRequestFromUnitId = nullptr;
    CrelinkDeleteRequestFromHandle DeleteRequestFromHandle = nullptr;
    CrelinkRequestWrite RequestWrite = nullptr;
    CrelinkRequestWriteOne RequestWriteOne = nullptr;
    CrelinkRequestStatusWrite RequestStatusWrite = nullptr;
    CrelinkRequestStatusGet RequestStatusGet = nullptr;
    CrelinkRequestAsyncRead RequestAsyncRead = nullptr;
};

} // namespace tw3
