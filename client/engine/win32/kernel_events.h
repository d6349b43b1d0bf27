// Named auto-reset kernel events and the wait for any of a group.
#pragma once

#include "client/engine/engine_ports.h"

namespace tw3::engine {

class Win32Events final : public EventPort {
public:
    Handle CreateNamedEvent(std::u16string_view name) noexcept override;
    void CloseEvent(Handle event) noexcept override;
    void SetEvent(Handle event) noexcept override;
    int WaitAny(const Handle* handles, int count, uint32_t timeoutMs) noexcept override;
};

} // namespace tw3::engine
