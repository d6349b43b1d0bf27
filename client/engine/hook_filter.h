// The keyboard filter driver's contract, kept by the client itself for machines where the driver
// could not be installed: a low-level keyboard hook takes the same key table the driver would,
// and does with each stroke what the driver would do with it (pass it, drop it, signal the
// entry's event). Everything above the link stays the same. This is the portable part: the
// stroke a hook sees turned into the driver's make code and flags, the table compiled for one
// lookup per stroke, and the driver's commands; the hook's thread is the port's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "client/engine/driver_key_table.h"
#include "client/engine/engine_ports.h"
#include "common/records.h"

namespace tw3::engine {

// What a low-level keyboard hook is told of a stroke.
struct HookStroke {
    uint32_t virtualKey = 0;
    uint32_t scanCode = 0;
    bool extended = false;
    bool up = false;
};

// The stroke as the keyboard stack below a filter driver reports it.
KeyStroke StrokeOfHook(const HookStroke& stroke) noexcept;

// A driver key table ready for the hook: one array lookup per stroke, no allocation, no lock.
// The events are the filter's own handles (see HookPort::OwnEvent), which stay valid for as long
// as the table lives, whatever the client does with its own.
class HookTable {
public:
    struct Decision {
        bool drop = false;
        Handle signal = 0; // 0: nothing to signal
        int entry = -1;    // the entry that matched; -1 for none
    };

    // `own` gives the filter's handle for an entry's event (0 when it has none).
    void Compile(const DriverKeyTable& table, const std::function<Handle(Handle)>& own);
    Decision Decide(KeyStroke stroke) const noexcept;
    // The filter's handles, for closing with the table.
    template <typename F>
    void ForEachEvent(F f) const {
        for (const Entry& e : entries_)
            if (e.event) f(e.event);
    }

private:
    static constexpr int kFlagValues = 8; // break, E0, E1
    struct Entry {
        uint8_t notify = 0;
        uint8_t disposition = 0;
        Handle event = 0;
    };
    // (make code, flags) -> the first entry with them, as the driver matches; -1 for none.
    int16_t index_[256 * kFlagValues];
    Entry entries_[kKeyEventCount];
};

// What the in-process filter needs of the system: the hook's thread, its own event handles, and
// whether a keyboard is there.
class HookPort {
public:
    virtual ~HookPort() = default;
    // Starts the hook on a thread of its own; false when it cannot be set.
    virtual bool Install() noexcept = 0;
    virtual void Remove() noexcept = 0;
    // Hands the hook thread the table it works from from now on (nullptr: none, every stroke
    // passes). The port closes the events of the table it replaces.
    virtual void Publish(std::unique_ptr<HookTable> table) noexcept = 0;
    // The filter's own handle to a client's event, 0 when it cannot have one.
    virtual Handle OwnEvent(Handle clientEvent) noexcept = 0;
    virtual void CloseOwnEvent(Handle event) noexcept = 0;
    virtual bool KeyboardPresent() noexcept = 0;
    // The event the port signals, on its own thread, when a keyboard comes or goes (an own handle,
    // 0 for none); the port closes the one it replaces.
    virtual void WatchKeyboards(Handle attachEvent) noexcept = 0;
};

// The driver's device, as a transport the link opens like the real one.
class HookFilterTransport final : public FilterTransport {
public:
    explicit HookFilterTransport(HookPort& port) : port_(port) {}
    ~HookFilterTransport() override { Close(); }

    bool Open() noexcept override;
    void Close() noexcept override;
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;

private:
    HookPort& port_;
    std::mutex lock_;
    bool open_ = false;
    bool prefixAccepted_ = false;
};

// The link's way to the driver with the in-process filter behind it: the device (or the
// simulator's pipe) when it opens, else the hook while the user allows it. While the hook stands
// in, a thread of this transport looks for the device every retryMs and moves the link to it as
// soon as it opens: the device is handed the last table, and the attach watcher's event is
// signalled so that its next query registers with the device; then the hook goes.
class FallbackTransport final : public FilterTransport {
public:
    enum class Mode { None, Device, Hook };

    FallbackTransport(FilterTransport& device, FilterTransport& hook, EventPort& events, uint32_t retryMs = 1000);
    ~FallbackTransport() override;

    bool Open() noexcept override;
    void Close() noexcept override;
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;

    // The user's setting: whether the hook may stand in for a missing device. Turned off, the hook
    // goes at once and bindings act only through the driver.
    void AllowHook(bool allow) noexcept;
    Mode CurrentMode() const noexcept { return mode_.load(); }
    // Called, on whichever thread moved the link, after each change of mode.
    void OnModeChange(std::function<void()> changed);

private:
    bool OpenLocked() noexcept;
    // Moves to `to`, handing it the last table; false when it would not take it.
    bool MoveLocked(FilterTransport& to) noexcept;
    void Mover() noexcept;
    void StartMover();
    void Changed();

    FilterTransport& device_;
    FilterTransport& hook_;
    EventPort& events_;
    const uint32_t retryMs_;

    std::mutex lock_; // the active side and what it was given
    std::atomic<Mode> mode_{Mode::None};
    bool opened_ = false; // the link was opened, so it has to be kept somewhere
    bool allowHook_ = true;
    bool prefixPending_ = false; // the last request was a prefix: its command follows on the same side
    bool hasTable_ = false;
    DriverKeyTable table_{};
    Handle attachEvent_ = 0; // the watcher's, from its last query

    std::mutex moverLock_;
    std::condition_variable moverWake_;
    bool moverStop_ = false;
    std::thread mover_;
    std::function<void()> changed_;
};

} // namespace tw3::engine
