// Input events into the system's input stream with SendInput, each marked as the suite's own.
// Serves Crelink.dll's user-mode device and the simulated Crelink.dll alike.
#pragma once

#include <vector>

#include "libs/crelink/input_translation.h"

namespace tw3::crelink {

class SendInputSink final : public InputSink {
public:
    void Send(const std::vector<InputEvent>& events) override;
    bool NumLockOn() override;
};

} // namespace tw3::crelink
