// Named auto-reset events inside one process, with the semantics the engine expects of the
// system's (lowest signalled handle wins, its signal is consumed). The host tests and benchmarks
// run the engine's threads on these; the client uses kernel events.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/engine/engine_ports.h"

namespace tw3::engine {

class InProcessEvents final : public EventPort {
public:
    Handle CreateNamedEvent(std::u16string_view name) noexcept override;
    void CloseEvent(Handle event) noexcept override;
    void SetEvent(Handle event) noexcept override;
    int WaitAny(const Handle* handles, int count, uint32_t timeoutMs) noexcept override;
    // The event of that name, 0 when none exists (what a peer opening it by name gets).
    Handle Find(std::u16string_view name) noexcept;
    bool IsSignalled(Handle event) noexcept;
    // Events not closed yet: what a test checks to see that an owner has let go of its own.
    size_t OpenEvents() noexcept;

private:
    // A thread blocked in WaitAny; only the events it waits on wake it.
    struct Waiter {
        std::condition_variable woken;
    };
    struct Event {
        std::u16string name;
        bool signalled = false;
        int references = 1;
        std::vector<Waiter*> waiters;
    };
    std::mutex lock_;
    std::map<Handle, Event> events_;
    Handle next_ = 0x100;
};

} // namespace tw3::engine
