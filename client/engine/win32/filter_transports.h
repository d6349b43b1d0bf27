// The two ways to the keyboard filter driver: its device, and a named pipe to the simulator.
#pragma once

#include <memory>
#include <mutex>
#include <string>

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

// The same requests carried over a named pipe to the filter simulator.
class Win32PipeTransport final : public FilterTransport {
public:
    explicit Win32PipeTransport(std::u16string pipeName);
    bool Open() noexcept override;
    void Close() noexcept override;
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;

private:
    std::u16string name_;
    std::mutex lock_;
    win32::UniqueFile pipe_;
};

// The pipe named by TW3_FILTER_PIPE when it names one (\\.\pipe\...), else the device.
std::unique_ptr<FilterTransport> CreateFilterTransport();

} // namespace tw3::engine
