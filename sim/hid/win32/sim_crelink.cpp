// The simulated Crelink.dll: the same exports as the real library (its .def), answering as if the
// virtual device and the keyboard were plugged in. Input reports the minidriver core completes
// become SendInput calls; the control pipe of control_commands.h delivers macro keys and tells what
// the device saw.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/crelink_api.h"
#include "common/win32/owners.h"
#include "common/win32/winapi.h"
#include "libs/crelink/crelink_library.h"
#include "libs/crelink/win32/send_input_sink.h"
#include "sim/hid/control_commands.h"
#include "sim/hid/simulated_port.h"
#include "sim/hid/virtual_device.h"
#include "sim/hid/win32/held_input_guard.h"
#include "sim/win32/line_pipe_server.h"

using tw3::CrelinkCallback;
using tw3::DeviceSelector;

namespace tw3::simhid {
namespace {

// The library's own input, and what it holds kept for the guard that lets go of it when this
// process ends without doing so.
class RecordingSink final : public crelink::SendInputSink {
public:
    HeldInputRecord held;

private:
    void OnSent(const INPUT* inputs, size_t count) noexcept override { held.Note(inputs, count); }
};

// With TW3_HID_RECORD naming a file, every bank report written is also kept there (as the "led"
// command answers it), where it outlives this process: what a process that is ending wrote last
// cannot be asked of its control pipe.
class RecordingPort final : public SimulatedPort {
public:
    using SimulatedPort::SimulatedPort;
    bool WriteReport(const crelink::HidCollection& collection, crelink::WriteMode mode, const uint8_t* data,
                     size_t length) override {
        const uint64_t before = Leds().writes;
        const bool ok = SimulatedPort::WriteReport(collection, mode, data, length);
        if (Leds().writes != before) Record();
        return ok;
    }

private:
    void Record() {
        std::lock_guard<std::mutex> guard(recordLock_);
        wchar_t path[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(L"TW3_HID_RECORD", path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return;
        win32::UniqueFile file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
        const std::vector<uint8_t> last = Leds().last;
        std::string text = "ok";
        char hex[4];
        for (uint8_t b : last) {
            std::snprintf(hex, sizeof hex, " %02x", b);
            text += hex;
        }
        text += "\n";
        DWORD put = 0;
        WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    }
    std::mutex recordLock_;
};

struct Simulation {
    RecordingSink sink;
    VirtualDevice device{sink};
    RecordingPort port{device};
    crelink::CrelinkLibrary library{port};
    std::atomic<int> callers{0}; // Init calls without their End
};

// Never destroyed, like the real library's state: tearing it down would join threads inside
// DllMain under the loader lock.
Simulation& Sim() {
    static auto* sim = new Simulation();
    return *sim;
}

// --- Control pipe ----------------------------------------------------------------------------------
// Started once per process, by the first Init, when TW3_HID_PIPE names a local pipe. Only the first
// process to claim the name serves it, so a second program loading the library (the installer
// beside a running client) stays quiet.
void StartControlPipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        wchar_t value[kMaxCommandLine];
        const DWORD n = GetEnvironmentVariableW(L"TW3_HID_PIPE", value, kMaxCommandLine);
        if (n == 0 || n >= kMaxCommandLine) return;
        // The pipe's threads outlive the last FreeLibrary (a client unloads us at shutdown while
        // a test still asks): the library stays mapped until the process ends.
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&Sim), &self);
        sim::StartLinePipeServer(
            std::wstring(value, n), [](const std::string& line) { return RunCommand(line, Sim().port, Sim().device); },
            kMaxCommandLine);
    });
}

template <typename F>
int Guard(F f) noexcept {
    try {
        return f();
    } catch (...) {
        return 0;
    }
}

} // namespace
} // namespace tw3::simhid

using tw3::simhid::Guard;
using tw3::simhid::Sim;

extern "C" {

int TW3_STDCALL Debug(uint32_t level) {
    return Guard([&] { return Sim().library.Debug(level); });
}

int TW3_STDCALL Init(uint32_t tag) {
    return Guard([&] {
        const int result = Sim().library.Init(tag);
        if (result > 0) ++Sim().callers;
        if (result > 0) Sim().sink.held.Start();
        tw3::simhid::StartControlPipe();
        return result;
    });
}

int TW3_STDCALL End(uint32_t tag) {
    return Guard([&] {
        const int result = Sim().library.End(tag);
        // With nobody left to release them, the keys the reports hold down are let go, so an
        // ended client leaves no key stuck on the desktop.
        if (result > 0 && --Sim().callers == 0) Sim().device.ReleaseAll();
        return result;
    });
}

int TW3_STDCALL RequestGetDeviceCount(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, uint32_t check,
                                      uint32_t) {
    return Guard([&] { return Sim().library.GetDeviceCount(selector, arg2, arg3, check); });
}

int TW3_STDCALL RequestWriteOne(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, const uint8_t* data,
                                uint32_t length, uint32_t check, uint32_t) {
    return Guard([&] { return Sim().library.WriteOne(selector, arg2, arg3, data, length, check); });
}

int TW3_STDCALL RequestWrite(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag,
                             const uint8_t* data, uint32_t length, uint32_t check, uint32_t* unitId) {
    return Guard([&] { return Sim().library.Write(selector, callback, tag, data, length, check, unitId); });
}

int TW3_STDCALL RequestStatusWrite(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag,
                                   const uint8_t* data, uint32_t length, uint32_t check, uint32_t* unitId) {
    return Guard([&] { return Sim().library.StatusWrite(selector, callback, tag, data, length, check, unitId); });
}

int TW3_STDCALL RequestStatusGet(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, uint32_t check,
                                 uint32_t* unitId) {
    return Guard([&] { return Sim().library.StatusGet(selector, callback, tag, check, unitId); });
}

int TW3_STDCALL RequestAsyncRead(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, uint32_t check,
                                 uint32_t* unitId) {
    return Guard([&] { return Sim().library.AsyncRead(selector, callback, tag, check, unitId); });
}

int TW3_STDCALL DeleteRequestFromUnitId(uint32_t unitId) {
    return Guard([&] { return Sim().library.DeleteFromUnitId(unitId); });
}

int TW3_STDCALL DeleteRequestFromHandle(CrelinkCallback callback) {
    return Guard([&] { return Sim().library.DeleteFromHandle(callback); });
}

// The simulated device's input is already the suite's own marked input: nothing to change.
int TW3_STDCALL ServeInUserMode(uint32_t) { return 0; }

} // extern "C"
