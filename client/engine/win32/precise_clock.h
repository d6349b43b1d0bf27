// Performance counter time. While a macro plays, sleeps run on a high-resolution waitable timer
// where the system has one (else on a 1 ms timer period), and the process asks not to have its
// timer resolution throttled while its windows are hidden.
#pragma once

#include <mutex>

#include "client/engine/engine_ports.h"

namespace tw3::engine {

class Win32Clock final : public Clock {
public:
    Win32Clock();
    uint64_t NowUs() noexcept override;
    void SleepUntilUs(uint64_t deadlineUs) noexcept override;
    void BeginPrecise() noexcept override;
    void EndPrecise() noexcept override;

private:
    int64_t frequency_ = 1;
    // Looked up once: loading winmm.dll when a macro starts would delay its first step.
    void* setProcessInformation_ = nullptr;
    void* timeBeginPeriod_ = nullptr;
    void* timeEndPeriod_ = nullptr;
    std::mutex lock_;
    int precise_ = 0;
};

} // namespace tw3::engine
