// The Win32 implementations of the engine's ports.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "client/engine/engine_ports.h"

namespace tw3::engine {

class Win32Events final : public EventPort {
public:
    Handle CreateNamedEvent(std::u16string_view name) noexcept override;
    void CloseEvent(Handle event) noexcept override;
    void SetEvent(Handle event) noexcept override;
    int WaitAny(const Handle* handles, int count, uint32_t timeoutMs) noexcept override;
};

// Performance counter time. While a macro plays, sleeps run on a high-resolution waitable timer
// where the system has one (else on a 1 ms timer period), and the process asks not to have its
// timer resolution throttled while its windows are hidden.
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

class Win32KeyState final : public KeyStatePort {
public:
    bool IsDown(uint8_t virtualKey) noexcept override;
};

class Win32Libraries final : public LibraryPort {
public:
    Module Load(std::u16string_view fullPath) noexcept override;
    void* Find(Module module, const char* name) noexcept override;
    void Unload(Module module) noexcept override;
    std::u16string ProgramFolder() override;
    std::u16string SystemFolder() override;
};

// The filter device itself, opened by its path.
class Win32DeviceTransport final : public FilterTransport {
public:
    explicit Win32DeviceTransport(std::u16string path);
    ~Win32DeviceTransport() override;
    bool Open() noexcept override;
    void Close() noexcept override;
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;

private:
    std::u16string path_;
    void* handle_ = nullptr;
};

// The same requests carried over a named pipe to the filter simulator.
class Win32PipeTransport final : public FilterTransport {
public:
    explicit Win32PipeTransport(std::u16string pipeName);
    ~Win32PipeTransport() override;
    bool Open() noexcept override;
    void Close() noexcept override;
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;

private:
    std::u16string name_;
    std::mutex lock_;
    void* handle_ = nullptr;
};

// The pipe named by TW3_FILTER_PIPE when it names one (\\.\pipe\...), else the device.
std::unique_ptr<FilterTransport> CreateFilterTransport();

// Every system port the client's engine needs, for the main window to hand to ClientLifecycle
// together with its own ClientWindowPort. Lives as long as the process runs the engine.
struct Win32EnginePlatform {
    Win32Events events;
    Win32Clock clock;
    std::unique_ptr<FilterTransport> transport = CreateFilterTransport();
    Win32KeyState keyState;
    Win32Libraries libraries;
};

} // namespace tw3::engine
