// What Windows makes of the virtual device's input reports, without Windows: keyboard-page and
// consumer-page usages back to set-1 scan codes and virtual keys, and each input report into the
// key, button, move, wheel and system events it stands for. Crelink.dll's user-mode device and the
// simulated Crelink.dll both hand the events to SendInput; the host tests read them as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw3::crelink {

// One key as the keyboard class driver would report it. vk 0: the key has no virtual key of its
// own here and is sent by its scan code alone.
struct KeyInfo {
    uint16_t scan = 0;
    bool extended = false; // sent with the E0 prefix
    uint8_t vk = 0;
    uint8_t vkNumLockOff = 0; // keypad keys: the navigation key they are while Num Lock is off
};

// The key of a keyboard-page usage; nullptr for usages no key produces (0, the error codes, and
// those the keyboard class has no scan code for).
const KeyInfo* KeyboardUsageKey(uint8_t usage) noexcept;
// The key of a consumer-page usage; nullptr when the usage is not one of the keys Windows knows.
const KeyInfo* ConsumerUsageKey(uint16_t usage) noexcept;

enum class EventKind : uint8_t { Key, Move, RelativeMove, Button, Wheel, System };
enum class MouseButton : uint8_t { Left, Right, Middle, X1, X2 };
// The system-control collection's three usages, in their bit order.
enum class SystemRequest : uint8_t { PowerDown, Sleep, WakeUp };

struct InputEvent {
    EventKind kind = EventKind::Key;
    bool release = false; // Key and Button
    uint8_t vk = 0;       // Key
    uint16_t scan = 0;    // Key
    bool extended = false;
    MouseButton button = MouseButton::Left;          // Button
    int32_t x = 0, y = 0;                            // Move: 0..65535 across the virtual desktop; RelativeMove: mickeys
    int32_t wheel = 0;                               // Wheel: 120 per notch, positive away from the user
    SystemRequest system = SystemRequest::PowerDown; // System: the usage that went from 0 to 1

    static InputEvent KeyEvent(const KeyInfo& key, bool release, bool numLockOn);
    static InputEvent MoveEvent(int32_t x, int32_t y);
    static InputEvent RelativeMoveEvent(int32_t dx, int32_t dy);
    static InputEvent SystemEvent(SystemRequest request);
    static InputEvent ButtonEvent(MouseButton button, bool release);
    static InputEvent WheelEvent(int32_t amount);
    bool operator==(const InputEvent&) const = default;
};

// Turns the 30-byte input reports the minidriver completes (byte 0 the report id) into events,
// remembering what each collection holds down so that only changes become events. Not thread-safe:
// one translator belongs to one device, and its writer serialises.
class ReportTranslator {
public:
    // numLockOn: the keypad keys' meaning at this moment, as the system's Num Lock state gives it.
    std::vector<InputEvent> Translate(const uint8_t* report, size_t length, bool numLockOn);
    // Releases of everything still held, as if the device had reported all keys and buttons up.
    std::vector<InputEvent> ReleaseAll(bool numLockOn);

    const std::vector<uint8_t>& HeldUsages() const noexcept { return held_; }

private:
    void Keyboard(const uint8_t* usages, size_t count, bool numLockOn, std::vector<InputEvent>& out);
    void Consumer(uint16_t usage, bool numLockOn, std::vector<InputEvent>& out);
    void Mouse(const uint8_t* r, bool absolute, std::vector<InputEvent>& out);
    void System(uint8_t bits, std::vector<InputEvent>& out);

    std::vector<uint8_t> held_; // keyboard usages in the order they went down
    uint16_t consumer_ = 0;
    uint8_t buttons_ = 0;         // the absolute mouse's
    uint8_t relativeButtons_ = 0; // the relative mouse's: a collection of its own, as to the system
    uint8_t system_ = 0;
};

// Where a device's input goes: SendInput on Windows, a recorder in the tests.
class InputSink {
public:
    virtual ~InputSink() = default;
    virtual void Send(const std::vector<InputEvent>& events) = 0;
    virtual bool NumLockOn() = 0;
};

} // namespace tw3::crelink
