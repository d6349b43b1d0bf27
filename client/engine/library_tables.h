// The functions the client fetches by name from OndraDll.dll, Kemdo.dll, User32.dll and
// WtsApi32.dll, as typed tables. Crelink.dll's table is shared (common/crelink_api.h).
#pragma once

#include <cstdint>

#include "common/crelink_api.h"
#include "common/records.h"

namespace tw3 {

// OndraDll.dll: every argument 32 bits, the Windows API calling convention.
struct InjectionFunctions {
    int(TW3_STDCALL* Init)(uint32_t access) = nullptr;
    int(TW3_STDCALL* End)() = nullptr;
    int(TW3_STDCALL* KeyPress)(uint32_t virtualKey, uint32_t repeat) = nullptr;
    int(TW3_STDCALL* KeyDown)(uint32_t virtualKey, uint32_t repeat) = nullptr;
    int(TW3_STDCALL* KeyUp)(uint32_t virtualKey, uint32_t repeat) = nullptr;
    int(TW3_STDCALL* LeftClick)(uint32_t repeat) = nullptr;
    int(TW3_STDCALL* RightClick)(uint32_t repeat) = nullptr;
    int(TW3_STDCALL* MiddleClick)(uint32_t repeat) = nullptr;
    int(TW3_STDCALL* LeftDoubleClick)(uint32_t repeat) = nullptr;
    int(TW3_STDCALL* MoveTo)(int32_t x, int32_t y) = nullptr;
    int(TW3_STDCALL* MoveR)(int32_t x, int32_t y) = nullptr;
    int(TW3_STDCALL* MouseWheel)(int32_t notches) = nullptr;
    int(TW3_STDCALL* BackInKbGetHandle)(uint32_t* handle) = nullptr;
    int(TW3_STDCALL* BackInMuGetHandle)(uint32_t* handle) = nullptr;
    int(TW3_STDCALL* VKSendKeyEx_KB)(uint32_t handle, const KeyStroke* stroke) = nullptr;
    // Bytes, as the library reads them (one character each), like the two texts after it.
    int(TW3_STDCALL* VKSendAkeysSeq_KB)(uint32_t handle, const uint8_t* text, uint32_t count) = nullptr;
    int(TW3_STDCALL* VKSendAkeysAsync_KB)(uint32_t handle, const uint8_t* akeys, uint32_t count) = nullptr;
    int(TW3_STDCALL* VKSendAkeysSync_KB)(uint32_t handle, const uint8_t* akeys, uint32_t count) = nullptr;
    int(TW3_STDCALL* VKSendWinMakeCodeAsync_KB)(uint32_t handle, const uint16_t* codes, uint32_t count) = nullptr;
    int(TW3_STDCALL* VKSendWinMakeCodeSync_KB)(uint32_t handle, const uint16_t* codes, uint32_t count) = nullptr;
    int(TW3_STDCALL* VKSendWinMakeCodeSingle_KB)(uint32_t handle, uint32_t code, uint32_t release) = nullptr;
    int(TW3_STDCALL* VKSendMsVirtualKeyAsync_KB)(uint32_t handle, const uint8_t* keys, uint32_t count) = nullptr;
    int(TW3_STDCALL* VKSendMsVirtualKeySync_KB)(uint32_t handle, const uint8_t* keys, uint32_t count) = nullptr;
    int(TW3_STDCALL* VKSendKeyEx_MU)(uint32_t handle, const MouseEvent* event) = nullptr;
    int(TW3_STDCALL* VKSendKeyAction_MU)(uint32_t handle, const MouseAction* action) = nullptr;
};

// Kemdo.dll: window and application functions by code; Kemdo2 takes a NUL-terminated UTF-16 text.
struct KemdoFunctions {
    int(TW3_STDCALL* Kemdo)(uint32_t code) = nullptr;
    int(TW3_STDCALL* Kemdo2)(uint32_t code, const char16_t* text, uint32_t zero) = nullptr;
};

// User32.dll: required at start-up, never called.
struct User32Functions {
    int(TW3_STDCALL* SetLayeredWindowAttributes)(void* window, uint32_t key, uint8_t alpha, uint32_t flags) = nullptr;
};

} // namespace tw3

namespace tw3::engine {

// The three libraries the engine calls while it runs.
struct EngineLibraries {
    CrelinkFunctions crelink;
    InjectionFunctions injection;
    KemdoFunctions kemdo;
};

} // namespace tw3::engine
