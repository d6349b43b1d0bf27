// The monotonic clock of the standard library; the Windows build adds timer precision on top.
#pragma once

#include <chrono>
#include <thread>

#include "client/engine/engine_ports.h"

namespace tw3::engine {

class SteadyClock : public Clock {
public:
    uint64_t NowUs() noexcept override {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
    void SleepUntilUs(uint64_t deadlineUs) noexcept override {
        const uint64_t now = NowUs();
        if (deadlineUs > now) std::this_thread::sleep_for(std::chrono::microseconds(deadlineUs - now));
    }
};

} // namespace tw3::engine
