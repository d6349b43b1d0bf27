// The seams between the key engine and the system. The engine's core calls only these; the Win32
// build implements them with kernel objects, the device and the loader, tests with fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw3::engine {

// A 32-bit Windows handle value (what the driver sees, sign-extended). 0 is no handle.
using Handle = uint32_t;

inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
inline constexpr int kWaitFailed = -1;
inline constexpr int kWaitTimedOut = -2;

// Named auto-reset events and the wait for any of a group.
class EventPort {
public:
    virtual ~EventPort() = default;
    // Auto-reset, created unsignalled; an existing event of that name is opened instead. An empty
    // name makes an unnamed one. 0 when it cannot be made.
    virtual Handle CreateNamedEvent(std::u16string_view name) noexcept = 0;
    virtual void CloseEvent(Handle event) noexcept = 0;
    virtual void SetEvent(Handle event) noexcept = 0;
    // At most 64 handles. The index of the lowest signalled handle (whose signal is consumed),
    // kWaitTimedOut or kWaitFailed.
    virtual int WaitAny(const Handle* handles, int count, uint32_t timeoutMs) noexcept = 0;
};

// Monotonic time and sleeps.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowUs() noexcept = 0;
    virtual void SleepUntilUs(uint64_t deadlineUs) noexcept = 0;
    void SleepMs(uint32_t ms) noexcept { SleepUntilUs(NowUs() + uint64_t{ms} * 1000); }
    // Bracket a stretch where sleeps must be close to their deadline (a macro plays).
    virtual void BeginPrecise() noexcept {}
    virtual void EndPrecise() noexcept {}
};

// The keyboard filter device: one handle, device-control requests.
class FilterTransport {
public:
    virtual ~FilterTransport() = default;
    virtual bool Open() noexcept = 0;
    virtual void Close() noexcept = 0;
    virtual bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                         uint32_t* outLength) noexcept = 0;
};

// Whether the system sees a virtual key down.
class KeyStatePort {
public:
    virtual ~KeyStatePort() = default;
    virtual bool IsDown(uint8_t virtualKey) noexcept = 0;
};

// What the engine tells the client window, and asks of it. Called from the engine's threads,
// sometimes while another engine thread waits for the caller (a stop waits for the player, which
// restores the tray icon): an implementation posts to the window thread, it never waits for it.
// ShowTopMostMessage runs on the HID library's notification thread and may block that thread.
// What the tray icon shows; the window side picks the picture for each.
enum class TrayState : uint8_t {
    Idle,     // no keyboard attached
    Attached, // the keyboard is attached
    Playing,  // a macro plays
};

class EngineUi {
public:
    virtual ~EngineUi() = default;
    virtual void SetTrayState(TrayState state) noexcept = 0;
    // Sends the window its refresh of the macro-key marks and switches captions and indicator.
    virtual void ShowMacroKeyBank(int bank) noexcept = 0;
    // True while the key assignment dialog edits one of the macro keys.
    virtual bool IsEditingMacroKey() noexcept = 0;
    virtual void ShowTopMostMessage(std::u16string_view text) noexcept = 0;
};

// Lets tests fail one of the engine's large allocations; the real one always agrees.
class MemoryGate {
public:
    virtual ~MemoryGate() = default;
    virtual bool Allow(size_t bytes) noexcept = 0;
};

// What the engine needs of the system it runs on; the window's side is EngineUi.
struct EngineHost {
    EventPort& events;
    Clock& clock;
    FilterTransport& transport;
    KeyStatePort& keyState;
    MemoryGate* memory = nullptr; // nullptr: every allocation is tried
};

// Loading libraries and fetching functions by name.
class LibraryPort {
public:
    virtual ~LibraryPort() = default;
    using Module = uintptr_t; // 0: not loaded
    virtual Module Load(std::u16string_view fullPath) noexcept = 0;
    virtual void* Find(Module module, const char* name) noexcept = 0;
    virtual void Unload(Module module) noexcept = 0;
    // Both end with a backslash.
    virtual std::u16string ProgramFolder() = 0;
    virtual std::u16string SystemFolder() = 0;
};

} // namespace tw3::engine
