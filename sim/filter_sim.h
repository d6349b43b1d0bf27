// The simulated keyboard filter driver: keeps the table the client hands it and, for each
// simulated stroke, does what the driver does with it: passes it, drops it, or signals the
// entry's event, which it opens by name as a driver in another process would.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "client/engine/driver_key_table.h"
#include "client/engine/engine_ports.h"
#include "client/engine/pipe_protocol.h"

namespace tw3::sim {

class FilterSimulator {
public:
    explicit FilterSimulator(engine::EventPort& events) : events_(events) {}
    ~FilterSimulator();

    engine::PipeAnswer Serve(const engine::PipeRequest& request);

    struct StrokeResult {
        bool dropped = false;
        int signalled = -1; // the entry whose event was signalled
    };
    StrokeResult Stroke(uint16_t makeCode, uint16_t flags);
    // A keyboard attached (state > 0) or gone; wakes the client's attach watcher.
    void SetAttachState(int32_t state);
    bool HasTable();
    engine::DriverKeyTable Table();

private:
    engine::EventPort& events_;
    std::mutex lock_;
    bool prefixAccepted_ = false;
    bool hasTable_ = false;
    engine::DriverKeyTable table_{};
    bool attachRegistered_ = false;
    int32_t attachState_ = 1;
    engine::Handle keyEvents_[engine::kKeyEventCount] = {};
    engine::Handle attachEvent_ = 0;
};

// Serves one framed connection until a read or write fails (the client went away) or a frame
// is malformed.
void ServeFrames(FilterSimulator& sim, const std::function<bool(void*, size_t)>& read,
                 const std::function<bool(const void*, size_t)>& write);

// The client's link talking to the simulator in the same process, through the pipe framing.
class SimulatedTransport final : public engine::FilterTransport {
public:
    explicit SimulatedTransport(FilterSimulator& sim) : sim_(sim) {}
    bool Open() noexcept override { return present; }
    void Close() noexcept override {}
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;
    bool present = true;

private:
    FilterSimulator& sim_;
};

#if defined(_WIN32)
// Serves the named pipe (\\.\pipe\...) on threads of its own, one per connection, until the
// process ends. False when the pipe cannot be created.
bool StartPipeServer(const std::u16string& pipeName, FilterSimulator& sim);
#endif

} // namespace tw3::sim
