// An input sink that keeps what it was sent, for the tests of the simulated device.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "sim/hid/virtual_device.h"

namespace tw3::simhid::testing {

class RecordingSink : public InputSink {
public:
    void Send(const std::vector<InputEvent>& events) override {
        std::lock_guard lock(mutex_);
        events_.insert(events_.end(), events.begin(), events.end());
    }
    bool NumLockOn() override {
        ++numLockAsks;
        return numLock.load();
    }
    std::atomic<bool> numLock{true};
    std::atomic<int> numLockAsks{0};

    std::vector<InputEvent> Take() {
        std::lock_guard lock(mutex_);
        std::vector<InputEvent> out;
        out.swap(events_);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<InputEvent> events_;
};

// An output report 6 carrying the input report `id` with `payload` behind it.
inline std::vector<uint8_t> Inject(uint8_t id, std::initializer_list<uint8_t> payload) {
    std::vector<uint8_t> r(30, 0);
    r[0] = 6;
    r[1] = id;
    size_t i = 2;
    for (uint8_t b : payload) r[i++] = b;
    return r;
}

inline InputEvent KeyDown(uint16_t scan, uint8_t vk) {
    return InputEvent::KeyEvent(KeyInfo{scan, false, vk, 0}, false, true);
}
inline InputEvent KeyUp(uint16_t scan, uint8_t vk) {
    return InputEvent::KeyEvent(KeyInfo{scan, false, vk, 0}, true, true);
}

} // namespace tw3::simhid::testing
