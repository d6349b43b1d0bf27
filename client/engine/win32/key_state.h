// Whether the system sees a virtual key down.
#pragma once

#include "client/engine/engine_ports.h"

namespace tw3::engine {

class Win32KeyState final : public KeyStatePort {
public:
    bool IsDown(uint8_t virtualKey) noexcept override;
};

} // namespace tw3::engine
