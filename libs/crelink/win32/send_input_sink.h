// Input events into the system's input stream with SendInput, each marked as the suite's own.
// Serves Crelink.dll's user-mode device and the simulated Crelink.dll alike.
#pragma once

#include <cstddef>
#include <vector>

#include "libs/crelink/input_translation.h"
#include "libs/crelink/win32/winapi.h"

namespace tw3::crelink {

class SendInputSink : public InputSink {
public:
    void Send(const std::vector<InputEvent>& events) override;
    bool NumLockOn() override;

protected:
    // After each report's input went to the system: what was sent (the simulator keeps what is held).
    virtual void OnSent(const INPUT* inputs, size_t count) noexcept {
        static_cast<void>(inputs);
        static_cast<void>(count);
    }
};

} // namespace tw3::crelink
