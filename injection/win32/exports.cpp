// OndraDll's exports: stdcall, 32-bit arguments, plain names (see OndraDll.def). Each forwards to
// the one process-wide Injector. Nothing here may throw; the core is noexcept throughout.
#include <cstdint>

#include "injection/injector.h"
#include "injection/win32/injection_os_win32.h"

namespace {
constinit tw3::Win32InjectionOs g_os;
constinit tw3::Injector g_core(g_os);
} // namespace

#define TW3_EXPORT extern "C" int32_t __stdcall

using tw3::KeyStroke;
using tw3::MouseAction;
using tw3::MouseEvent;

// The entry point does no work: set-up belongs to Init, which the caller controls.
extern "C" int __stdcall DllMain(void*, unsigned long, void*) { return 1; }

TW3_EXPORT Init(uint32_t access) { return g_core.Init(access); }
TW3_EXPORT End() { return g_core.End(); }
TW3_EXPORT End2() { return g_core.End(); }
TW3_EXPORT ReleaseAll() { return g_core.ReleaseAll(); }
TW3_EXPORT GetDriverDeviceCount() { return g_core.GetDriverDeviceCount(); }
TW3_EXPORT SetKbMakeType(int32_t type) { return g_core.SetKbMakeType(type); }
TW3_EXPORT SetMuMakeType(int32_t type) { return g_core.SetMuMakeType(type); }
TW3_EXPORT BackInKbSetHandle(uint32_t handle) { return g_core.BackInKbSetHandle(handle); }
TW3_EXPORT BackInMuSetHandle(uint32_t handle) { return g_core.BackInMuSetHandle(handle); }
TW3_EXPORT BackInKbGetHandle(uint32_t* handle) { return g_core.BackInKbGetHandle(handle); }
TW3_EXPORT BackInMuGetHandle(uint32_t* handle) { return g_core.BackInMuGetHandle(handle); }
TW3_EXPORT BackInKbSetDelayTime(uint32_t press, uint32_t release) {
    return g_core.BackInKbSetDelayTime(press, release);
}
TW3_EXPORT BackInMouSetDelayTime(uint32_t move, uint32_t press, uint32_t release, uint32_t wheel) {
    return g_core.BackInMouSetDelayTime(move, press, release, wheel);
}
TW3_EXPORT BackInMuSetDitherFactor(uint32_t factor) { return g_core.BackInMuSetDitherFactor(factor); }

TW3_EXPORT KeyPress(uint32_t virtualKey, int32_t count) { return g_core.KeyPress(virtualKey, count); }
TW3_EXPORT KbdPress(uint32_t virtualKey, int32_t count) { return g_core.KeyPress(virtualKey, count); }
TW3_EXPORT KeyDown(uint32_t virtualKey, int32_t count) { return g_core.KeyDown(virtualKey, count); }
TW3_EXPORT KbdDown(uint32_t virtualKey, int32_t count) { return g_core.KeyDown(virtualKey, count); }
TW3_EXPORT KeyUp(uint32_t virtualKey, int32_t count) { return g_core.KeyUp(virtualKey, count); }
TW3_EXPORT KbdUp(uint32_t virtualKey, int32_t count) { return g_core.KeyUp(virtualKey, count); }
TW3_EXPORT VKSendKeyEx_KB(uint32_t window, const KeyStroke* stroke) { return g_core.VKSendKeyEx_KB(window, stroke); }
TW3_EXPORT VKSendAkeysSingle_KB(uint32_t window, uint32_t akey, uint32_t release) {
    return g_core.VKSendAkeysSingle_KB(window, akey, release);
}
TW3_EXPORT VKSendAkeysAsync_KB(uint32_t window, const uint8_t* text, uint32_t count) {
    return g_core.VKSendAkeysAsync_KB(window, text, count);
}
TW3_EXPORT VKSendAkeysSync_KB(uint32_t window, const uint8_t* text, uint32_t count) {
    return g_core.VKSendAkeysSync_KB(window, text, count);
}
TW3_EXPORT VKSendAkeysSeq_KB(uint32_t window, const uint8_t* text, uint32_t count) {
    return g_core.VKSendAkeysSeq_KB(window, text, count);
}
TW3_EXPORT VKSendWinMakeCodeSingle_KB(uint32_t window, uint32_t code, uint32_t release) {
    return g_core.VKSendWinMakeCodeSingle_KB(window, code, release);
}
TW3_EXPORT VKSendWinMakeCodeAsync_KB(uint32_t window, const uint16_t* codes, uint32_t count) {
    return g_core.VKSendWinMakeCodeAsync_KB(window, codes, count);
}
TW3_EXPORT VKSendWinMakeCodeSync_KB(uint32_t window, const uint16_t* codes, uint32_t count) {
    return g_core.VKSendWinMakeCodeSync_KB(window, codes, count);
}
TW3_EXPORT VKSendMsVirtualKeySingle_KB(uint32_t window, uint32_t virtualKey, uint32_t release) {
    return g_core.VKSendMsVirtualKeySingle_KB(window, virtualKey, release);
}
TW3_EXPORT VKSendMsVirtualKeyAsync_KB(uint32_t window, const uint8_t* keys, uint32_t count) {
    return g_core.VKSendMsVirtualKeyAsync_KB(window, keys, count);
}
TW3_EXPORT VKSendMsVirtualKeySync_KB(uint32_t window, const uint8_t* keys, uint32_t count) {
    return g_core.VKSendMsVirtualKeySync_KB(window, keys, count);
}
TW3_EXPORT AppKbVkSendKeyAndStatus2String(const KeyStroke* stroke, uint32_t status, char16_t* buffer,
                                          uint32_t capacity) {
    return g_core.AppKbVkSendKeyAndStatus2String(stroke, status, buffer, capacity);
}
TW3_EXPORT AppKbWinMakeCodeAndStatus22String(uint32_t code, uint32_t status, char16_t* buffer, uint32_t capacity) {
    return g_core.AppKbWinMakeCodeAndStatus22String(code, status, buffer, capacity);
}

TW3_EXPORT LeftClick(int32_t count) { return g_core.LeftClick(count); }
TW3_EXPORT RightClick(int32_t count) { return g_core.RightClick(count); }
TW3_EXPORT MiddleClick(int32_t count) { return g_core.MiddleClick(count); }
TW3_EXPORT LeftDoubleClick(int32_t count) { return g_core.LeftDoubleClick(count); }
TW3_EXPORT LeftDown(int32_t count) { return g_core.LeftDown(count); }
TW3_EXPORT LeftUp(int32_t count) { return g_core.LeftUp(count); }
TW3_EXPORT RightDown(int32_t count) { return g_core.RightDown(count); }
TW3_EXPORT RightUp(int32_t count) { return g_core.RightUp(count); }
TW3_EXPORT MoveTo(int32_t x, int32_t y) { return g_core.MoveTo(x, y); }
TW3_EXPORT MoveTo_Ex(int32_t x, int32_t y) { return g_core.MoveTo(x, y); }
TW3_EXPORT MoveR(int32_t dx, int32_t dy) { return g_core.MoveR(dx, dy); }
TW3_EXPORT MoveR_Ex(int32_t dx, int32_t dy) { return g_core.MoveR(dx, dy); }
TW3_EXPORT MouseWheel(int32_t notches) { return g_core.MouseWheel(notches); }
TW3_EXPORT VKSendKeyEx_MU(uint32_t window, const MouseEvent* event) { return g_core.VKSendKeyEx_MU(window, event); }
TW3_EXPORT VKSendKeyAction_MU(uint32_t window, const MouseAction* action) {
    return g_core.VKSendKeyAction_MU(window, action);
}
