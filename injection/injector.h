// The injection library's behaviour behind its exports. One Injector holds what the library keeps
// per process; the DLL owns a single instance, tests make their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/crelink_api.h"
#include "common/records.h"
#include "injection/injection_os.h"

namespace tw3 {

// Output paths of the keyboard and mouse sends.
enum MakeType : int32_t {
    kMakeVirtualDevice = 0,
    kMakeInputFunctions = 1,
    kMakePostMessage = 2,
    kMakeSendMessage = 3,
};

// How long a sent key message waits for its window. The caller is the client's dispatcher or macro
// player, which must never hang on a window that stopped answering; a window that answers at all
// takes a key message in well under this, and one that misses it still gets the message later.
inline constexpr uint32_t kSendMessageTimeoutMs = 100;

inline constexpr uint32_t kMaxDitherFactor = 2048;
inline constexpr int kMaxWheelNotches = 273;
inline constexpr unsigned kMaxSyncKeys = 6;

// Windows constants the sends pass on, as documented for keybd_event, mouse_event and the
// keyboard messages.
inline constexpr uint32_t kKeyEventExtendedKey = 0x0001;
inline constexpr uint32_t kKeyEventKeyUp = 0x0002;
inline constexpr uint32_t kMessageKeyDown = 0x0100;
inline constexpr uint32_t kMessageKeyUp = 0x0101;
// lParam of the key messages: repeat count in bits 0-15, scan code from bit 16 (extended-key bit
// 24), previous state and transition (bits 30 and 31) set on a release.
inline constexpr uint32_t kMessageRepeatOnce = 1;
inline constexpr uint32_t kMessageScanCodeUnit = 0x10000;
inline constexpr uint32_t kMessageReleaseBits = 0xC0000000;
inline constexpr int kVirtualKeyCapital = 0x14;
inline constexpr int kVirtualKeyNumLock = 0x90;
inline constexpr uint32_t kMouseMove = 0x0001;
inline constexpr uint32_t kMouseLeftDown = 0x0002;
inline constexpr uint32_t kMouseLeftUp = 0x0004;
inline constexpr uint32_t kMouseRightDown = 0x0008;
inline constexpr uint32_t kMouseRightUp = 0x0010;
inline constexpr uint32_t kMouseMiddleDown = 0x0020;
inline constexpr uint32_t kMouseMiddleUp = 0x0040;
inline constexpr uint32_t kMouseXDown = 0x0080;
inline constexpr uint32_t kMouseXUp = 0x0100;
inline constexpr uint32_t kMouseWheel = 0x0800;
inline constexpr uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr uint32_t kMouseAbsolute = 0x8000;
inline constexpr uint32_t kMouseXButton1 = 1;
inline constexpr uint32_t kMouseXButton2 = 2;

class Injector {
public:
    constexpr explicit Injector(InjectionOs& os) noexcept : os_(os) {}
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    // --- Set-up and settings ---
    int32_t Init(uint32_t access) noexcept;
    int32_t End() noexcept;
    int32_t GetDriverDeviceCount() noexcept;
    int32_t SetKbMakeType(int32_t type) noexcept;
    int32_t SetMuMakeType(int32_t type) noexcept;
    int32_t BackInKbSetHandle(uint32_t handle) noexcept;
    int32_t BackInMuSetHandle(uint32_t handle) noexcept;
    int32_t BackInKbGetHandle(uint32_t* handle) noexcept;
    int32_t BackInMuGetHandle(uint32_t* handle) noexcept;
    int32_t BackInKbSetDelayTime(uint32_t press, uint32_t release) noexcept;
    int32_t BackInMouSetDelayTime(uint32_t move, uint32_t press, uint32_t release, uint32_t wheel) noexcept;
    int32_t BackInMuSetDitherFactor(uint32_t factor) noexcept;

    // --- Keyboard ---
    int32_t KeyPress(uint32_t virtualKey, int32_t count) noexcept;
    int32_t KeyDown(uint32_t virtualKey, int32_t count) noexcept;
    int32_t KeyUp(uint32_t virtualKey, int32_t count) noexcept;
    int32_t VKSendKeyEx_KB(uint32_t window, const KeyStroke* stroke) noexcept;
    int32_t VKSendAkeysSingle_KB(uint32_t window, uint32_t akey, uint32_t release) noexcept;
    int32_t VKSendAkeysAsync_KB(uint32_t window, const uint8_t* text, uint32_t count) noexcept;
    int32_t VKSendAkeysSync_KB(uint32_t window, const uint8_t* text, uint32_t count) noexcept;
    int32_t VKSendAkeysSeq_KB(uint32_t window, const uint8_t* text, uint32_t count) noexcept;
    int32_t VKSendWinMakeCodeSingle_KB(uint32_t window, uint32_t code, uint32_t release) noexcept;
    int32_t VKSendWinMakeCodeAsync_KB(uint32_t window, const uint16_t* codes, uint32_t count) noexcept;
    int32_t VKSendWinMakeCodeSync_KB(uint32_t window, const uint16_t* codes, uint32_t count) noexcept;
    int32_t VKSendMsVirtualKeySingle_KB(uint32_t window, uint32_t virtualKey, uint32_t release) noexcept;
    int32_t VKSendMsVirtualKeyAsync_KB(uint32_t window, const uint8_t* keys, uint32_t count) noexcept;
    int32_t VKSendMsVirtualKeySync_KB(uint32_t window, const uint8_t* keys, uint32_t count) noexcept;
    int32_t AppKbVkSendKeyAndStatus2String(const KeyStroke* stroke, uint32_t status, char16_t* buffer,
                                           uint32_t capacity) noexcept;
    int32_t AppKbWinMakeCodeAndStatus22String(uint32_t code, uint32_t status, char16_t* buffer,
                                              uint32_t capacity) noexcept;

    // --- Mouse ---
    int32_t LeftClick(int32_t count) noexcept;
    int32_t RightClick(int32_t count) noexcept;
    int32_t MiddleClick(int32_t count) noexcept;
    int32_t LeftDoubleClick(int32_t count) noexcept;
    int32_t LeftDown(int32_t count) noexcept;
    int32_t LeftUp(int32_t count) noexcept;
    int32_t RightDown(int32_t count) noexcept;
    int32_t RightUp(int32_t count) noexcept;
    int32_t MoveTo(int32_t x, int32_t y) noexcept;
    int32_t MoveR(int32_t dx, int32_t dy) noexcept;
    int32_t MouseWheel(int32_t notches) noexcept;
    int32_t VKSendKeyEx_MU(uint32_t window, const MouseEvent* event) noexcept;
    int32_t VKSendKeyAction_MU(uint32_t window, const MouseAction* action) noexcept;

    // Lets go of every key and mouse button the virtual device holds down for us: one keyboard
    // report with no key and one mouse report with no button, each only when something is held.
    // Takes no lock and allocates nothing, so that a client's last-chance handler may call it.
    int32_t ReleaseAll() noexcept;

    // --- Inspection, for tests and the exports' callers ---
    int32_t State() const noexcept { return state_; }
    size_t HeldKeyCount() const noexcept { return heldCount_; }
    const uint8_t* HeldKeys() const noexcept { return held_; }
    uint8_t ButtonState() const noexcept { return buttonState_; }
    uint32_t DitherFactor() const noexcept { return ditherFactor_; }

    // Number of steps of a computed path (styles 2 and 6) over span S for distance D.
    static int PathSteps(int64_t span, int64_t distance) noexcept;

private:
    int32_t Dispatch(uint32_t window, uint8_t akey, bool release) noexcept;
    int32_t ReportStep(uint16_t code, bool release) noexcept;
    int32_t TypeByte(uint32_t window, uint8_t c) noexcept;
    int32_t SendAsync(uint32_t window, const uint8_t* akeys, unsigned n) noexcept;
    int32_t SendSync(uint32_t window, const uint8_t* akeys, unsigned n) noexcept;
    bool WriteReport(const uint8_t* bytes, size_t length) noexcept;
    void UnloadClientLibrary() noexcept;

    int32_t EmitMouseEvent(const MouseEvent& event) noexcept;
    int32_t WriteMouseEvent(const MouseEvent& event) noexcept;
    int32_t ExpandButtons(const MouseAction& action) noexcept;
    int32_t ExpandMove(const MouseAction& action) noexcept;
    int32_t RepeatAction(const MouseAction& action, int32_t count) noexcept;
    int32_t Dither(int32_t v, int32_t stepX, int32_t stepY) noexcept;

    InjectionOs& os_;
    int32_t state_ = 0;
    void* library_ = nullptr;
    CrelinkFunctions crelink_{};
    int32_t kbMakeType_ = 0;
    int32_t muMakeType_ = 0;
    uint32_t kbHandle_ = 0;
    uint32_t muHandle_ = 0;
    uint32_t kbPressDelay_ = 0;
    uint32_t kbReleaseDelay_ = 0;
    uint32_t muMoveDelay_ = 0;
    uint32_t muPressDelay_ = 0;
    uint32_t muReleaseDelay_ = 0;
    uint32_t muWheelDelay_ = 0;
    uint32_t ditherFactor_ = 0;
    uint8_t held_[kInjectKeyboardSlots] = {};
    size_t heldCount_ = 0;
    uint8_t buttonState_ = 0;
};

} // namespace tw3
