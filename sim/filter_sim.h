// The simulated keyboard filter driver: keeps the table the client hands it and, for each
// simulated stroke, does what the driver does with it: passes it on as input, drops it, or
// signals the entry's event, which it opens by name as a driver in another process would.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/engine/driver_key_table.h"
#include "client/engine/engine_ports.h"
#include "client/engine/pipe_protocol.h"

namespace tw3::sim {

// A stroke the driver lets through, as the system's keyboard input takes it: the set-1 scan code,
// the E0 flag, and the virtual key the scan code stands for (0 when it has none of its own).
struct PassedKey {
    uint16_t scan = 0;
    bool extended = false;
    bool release = false;
    uint8_t vk = 0;
    bool operator==(const PassedKey&) const = default;
};
PassedKey PassedKeyOf(uint16_t makeCode, uint16_t flags) noexcept;

// Where passed strokes go: SendInput in the simulator program, a recorder in tests.
class StrokeSink {
public:
    virtual ~StrokeSink() = default;
    virtual void Pass(const PassedKey& key) noexcept = 0;
};

class FilterSimulator {
public:
    explicit FilterSimulator(engine::EventPort& events, StrokeSink* passed = nullptr)
        : events_(events), passed_(passed) {}
    ~FilterSimulator();

    // Each client connection has a number of its own (0: requests of no connection in particular).
    // A table belongs to the connection that set it: when that connection ends, however its
    // process ended, the table is withdrawn, as a kernel filter withdraws it on the cleanup of its
    // client's handle. A killed client must not leave its bound keys swallowed.
    uint64_t OpenConnection();
    void CloseConnection(uint64_t connection);
    engine::PipeAnswer Serve(const engine::PipeRequest& request, uint64_t connection = 0);

    struct StrokeResult {
        bool dropped = false;
        int signalled = -1; // the entry whose event was signalled
    };
    // With no table, or an entry whose disposition is not "drop", the stroke is passed on. A stroke
    // whose key's last signal the client has not taken yet waits for it up to kPendingWaitMs.
    static constexpr int kPendingWaitMs = 2000;
    StrokeResult Stroke(uint16_t makeCode, uint16_t flags);
    // A keyboard attached (state > 0) or gone. The client's attach watcher is woken through the
    // event's name, so a client that asked before this simulator started hears it too.
    void SetAttachState(int32_t state);
    int32_t AttachState();
    bool HasTable();
    engine::DriverKeyTable Table();

    struct Counters {
        uint64_t strokes = 0, passed = 0, dropped = 0, signalled = 0, tables = 0;
        uint64_t withdrawnOnClose = 0; // tables withdrawn because their connection ended
    };
    Counters GetCounters();

private:
    bool Pending(int entry, int pair) noexcept;

    engine::EventPort& events_;
    StrokeSink* passed_;
    std::mutex lock_;
    bool prefixAccepted_ = false;
    bool hasTable_ = false;
    engine::DriverKeyTable table_{};
    uint64_t tableOwner_ = 0, lastConnection_ = 0;
    int32_t attachState_ = 1;
    Counters counters_;
    engine::Handle keyEvents_[engine::kKeyEventCount] = {};
    engine::Handle attachEvent_ = 0;
    // Strokes that signal, one at a time; under it, the events they signalled that no look has
    // found taken since (only those can still hold a signal).
    std::mutex signalLock_;
    bool unseen_[engine::kKeyEventCount] = {};
};

// Serves one framed connection until a read or write fails (the client went away) or a frame
// is malformed. The caller opens and closes the connection.
void ServeFrames(FilterSimulator& sim, const std::function<bool(void*, size_t)>& read,
                 const std::function<bool(const void*, size_t)>& write, uint64_t connection = 0);

// The client's link talking to the simulator in the same process, through the pipe framing.
class SimulatedTransport final : public engine::FilterTransport {
public:
    explicit SimulatedTransport(FilterSimulator& sim) : sim_(sim) {}
    ~SimulatedTransport() override { Close(); }
    bool Open() noexcept override;
    void Close() noexcept override;
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;
    bool present = true;

private:
    FilterSimulator& sim_;
    std::mutex lock_;
    uint64_t connection_ = 0; // under lock_; 0 while closed
};

// Runs one line of the simulator's control channel and returns its answer (without a line end;
// only "table" answers with several lines):
//   stroke MAKE FLAGS   "passed" or "dropped", then " signalled N" when entry N's event was signalled
//   attach STATE        "ok"; wakes the client's attach watcher
//   status              "ok table=0|1 attach=N strokes=N passed=N dropped=N signalled=N tables=N
//                       withdrawn=N" (withdrawn: tables whose connection ended)
//   table               208 lines "index notify disposition makeCode flags" in hexadecimal
//   ping                "ok"
// Numbers are decimal or 0x hexadecimal. Anything else: "error " and a reason, changing nothing.
std::string RunFilterCommand(const std::string& line, FilterSimulator& sim);
inline constexpr size_t kMaxFilterCommandLine = 256;

#if defined(_WIN32)
// Serves the named pipe (\\.\pipe\...) on threads of its own, one per connection, until the
// process ends. False when the pipe cannot be created.
bool StartPipeServer(const std::u16string& pipeName, FilterSimulator& sim);
#endif

} // namespace tw3::sim
