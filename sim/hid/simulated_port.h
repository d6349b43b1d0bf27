// The HID collections the simulated Crelink.dll finds, as if the virtual device and the keyboard
// were plugged in: the virtual device's vendor collection (its writes go to the minidriver core),
// the keyboard's LED collection (its writes are recorded) and the keyboard's key collection (its
// reads get the macro-key reports delivered on command). Crelink's own core runs on top, so
// selectors, check sums, request ids and notifications behave as with the real library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "libs/crelink/hid_port.h"
#include "sim/hid/virtual_device.h"

namespace tw3::simhid {

struct KeyQueue;

class SimulatedPort : public crelink::HidPort {
public:
    explicit SimulatedPort(VirtualDevice& device);
    ~SimulatedPort() override;

    std::vector<crelink::HidCollection> Enumerate() override;
    bool WriteReport(const crelink::HidCollection& collection, crelink::WriteMode mode, const uint8_t* data,
                     size_t length) override;
    std::unique_ptr<crelink::HidReadChannel> OpenRead(const crelink::HidCollection& collection) override;
    void Trace(const char* text) override;

    // Hands a macro-key report (the 16-bit value, little-endian) to every read open on the key
    // collection and waits until each has finished with it: its callback has returned, or the read
    // has ended. Returns how many reads got it; 0 when none is open. A standing read is opened on
    // Crelink's reader thread, a moment after the request: waitForRead says how long a delivery may
    // wait for the first one.
    int DeliverMacroKey(uint16_t value, std::chrono::milliseconds waitForRead = std::chrono::milliseconds(0));

    struct LedState {
        uint64_t writes = 0;
        std::vector<uint8_t> last; // the last LED report, report id first; empty before the first
    };
    LedState Leds() const;
    size_t OpenKeyReads() const;

private:
    class KeyChannel;
    void Forget(const std::shared_ptr<KeyQueue>& queue);

    VirtualDevice& device_;
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    std::set<std::shared_ptr<KeyQueue>> queues_; // one per read open on the key collection
    LedState leds_;
};

// The macro-key report values the keyboard sends, by name ("bank", "m1".."m5", "release") or as a
// number (0x1301..0x1306, 0). False for anything the keyboard never sends.
bool ParseMacroKey(const std::string& text, uint16_t* value);

} // namespace tw3::simhid
