// The two ways to the keyboard filter driver: its device, and a named pipe to the simulator.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/engine/engine_ports.h"
#include "common/win32/owners.h"

namespace tw3::engine {

// The filter device itself, opened by its path.
class Win32DeviceTransport final : public FilterTransport {
public:
    explicit Win32DeviceTransport(std::u16string path);
    bool Open() noexcept override;
    void Close() noexcept override;
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;

private:
    std::u16string path_;
    // Close runs on the window thread while the dispatcher, the player and the attach watcher
    // send: a request never uses a handle that is being closed.
    std::mutex lock_;
    win32::UniqueFile device_;
};

// The same requests carried over a named pipe to the filter simulator. Each read and write waits
// at most answerTimeoutMs, so neither a request nor Close hangs behind a silent simulator; a request
// that timed out drops the pipe, and the next request connects again. A simulator that ended and
// was started again is reconnected within the request that finds the pipe closed, as the device
// link retries a device; the new simulator is handed the last table first.
class Win32PipeTransport final : public FilterTransport {
public:
    static constexpr uint32_t kAnswerTimeoutMs = 2000;
    explicit Win32PipeTransport(std::u16string pipeName, uint32_t answerTimeoutMs = kAnswerTimeoutMs);
    bool Open() noexcept override;
    void Close() noexcept override;
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;

private:
    enum class Exchanged { Done, Failed, Gone };
    // One request and its answer on the open pipe; a failure drops the pipe.
    Exchanged Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer, bool& ok);
    bool Reconnect();

    std::u16string name_;
    uint32_t answerTimeoutMs_;
    std::mutex lock_;
    win32::UniqueHandle done_; // the overlapped operations' completion event
    win32::UniqueFile pipe_;
    bool closed_ = true;             // not opened, or by Close: a dropped pipe is not connected again
    bool prefixSent_ = false;        // the last request was an accepted prefix
    std::vector<uint8_t> lastTable_; // the last key-table request the simulator took, framed
};

// The pipe named by TW3_FILTER_PIPE when it names one (\\.\pipe\...), else the device.
std::unique_ptr<FilterTransport> CreateFilterTransport();

} // namespace tw3::engine
