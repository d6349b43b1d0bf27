// Crelink.dll's exports: stdcall, plain names (see crelink.def), 32-bit arguments. Each one
// catches at the boundary; a failure is a result of 0.
#include <atomic>

#include "common/crelink_api.h"
#include "libs/crelink/crelink_library.h"
#include "libs/crelink/user_mode_device.h"
#include "libs/crelink/win32/hid_port_win32.h"
#include "libs/crelink/win32/send_input_sink.h"
#include "libs/crelink/win32/winapi.h"

using tw3::CrelinkCallback;
using tw3::DeviceSelector;

namespace {

// The system's collections, with the user-mode device standing in for a virtual device that is
// not installed.
tw3::crelink::UserModePort& Port() {
    static auto* system = new tw3::crelink::HidPortWin32();
    static auto* sink = new tw3::crelink::SendInputSink();
    static auto* port = new tw3::crelink::UserModePort(*system, *sink);
    return *port;
}

// Never destroyed: tearing it down would join reader threads inside DllMain under the loader
// lock. Callers end their requests with End before they unload the library.
tw3::crelink::CrelinkLibrary& Library() {
    static auto* library = new tw3::crelink::CrelinkLibrary(Port());
    return *library;
}

// Init calls without their End.
std::atomic<int>& Callers() {
    static std::atomic<int> callers{0};
    return callers;
}

// Library() is called inside f, so a failure to build the library also ends as 0. The exports'
// lambdas may capture their arguments by reference because f runs before Guard returns.
template <typename F>
int Guard(F f) noexcept {
    try {
        return f();
    } catch (...) {
        return 0;
    }
}

} // namespace

extern "C" {

int TW3_STDCALL Debug(uint32_t level) {
    return Guard([&] { return Library().Debug(level); });
}

int TW3_STDCALL Init(uint32_t tag) {
    return Guard([&] {
        const int result = Library().Init(tag);
        if (result > 0) ++Callers();
        return result;
    });
}

int TW3_STDCALL End(uint32_t tag) {
    return Guard([&] {
        const int result = Library().End(tag);
        // With nobody left to release them, the keys the user-mode device holds down are let go,
        // so an ended client leaves no key stuck.
        if (result > 0 && --Callers() == 0) Port().ReleaseHeld();
        return result;
    });
}

// The unnamed last argument is not used but must stay in the signature: under 32-bit stdcall the
// callee removes the arguments from the stack, so dropping it would unbalance the caller's stack.
int TW3_STDCALL RequestGetDeviceCount(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, uint32_t check,
                                      uint32_t) {
    return Guard([&] { return Library().GetDeviceCount(selector, arg2, arg3, check); });
}

int TW3_STDCALL RequestWriteOne(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, const uint8_t* data,
                                uint32_t length, uint32_t check, uint32_t) {
    return Guard([&] { return Library().WriteOne(selector, arg2, arg3, data, length, check); });
}

int TW3_STDCALL RequestWrite(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag,
                             const uint8_t* data, uint32_t length, uint32_t check, uint32_t* unitId) {
    return Guard([&] { return Library().Write(selector, callback, tag, data, length, check, unitId); });
}

int TW3_STDCALL RequestStatusWrite(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag,
                                   const uint8_t* data, uint32_t length, uint32_t check, uint32_t* unitId) {
    return Guard([&] { return Library().StatusWrite(selector, callback, tag, data, length, check, unitId); });
}

int TW3_STDCALL RequestStatusGet(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, uint32_t check,
                                 uint32_t* unitId) {
    return Guard([&] { return Library().StatusGet(selector, callback, tag, check, unitId); });
}

// The callback runs on the read's own thread, not the caller's, so it must stay callable until End
// or a delete call has returned.
int TW3_STDCALL RequestAsyncRead(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, uint32_t check,
                                 uint32_t* unitId) {
    return Guard([&] { return Library().AsyncRead(selector, callback, tag, check, unitId); });
}

// This waits for the read's thread, so a caller must not hold a lock that the callback needs.
int TW3_STDCALL DeleteRequestFromUnitId(uint32_t unitId) {
    return Guard([&] { return Library().DeleteFromUnitId(unitId); });
}

int TW3_STDCALL DeleteRequestFromHandle(CrelinkCallback callback) {
    return Guard([&] { return Library().DeleteFromHandle(callback); });
}

// The client's keyboard hook asks for the user-mode device while it stands in for the filter
// driver (1) and gives it back (0); the previous setting.
int TW3_STDCALL ServeInUserMode(uint32_t on) {
    return Guard([&] { return Port().ServeAlways(on != 0) ? 1 : 0; });
}

} // extern "C"
