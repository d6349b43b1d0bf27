// The simulated Crelink.dll: the same exports as the real library (its .def), answering as if the
// virtual device and the keyboard were plugged in. Input reports the minidriver core completes
// become SendInput calls; the control pipe of control_commands.h delivers macro keys and tells what
// the device saw.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/crelink_api.h"
#include "common/win32/owners.h"
#include "common/win32/winapi.h"
#include "libs/crelink/crelink_library.h"
#include "sim/hid/control_commands.h"
#include "sim/hid/simulated_port.h"
#include "sim/hid/virtual_device.h"

using tw3::CrelinkCallback;
using tw3::DeviceSelector;

namespace tw3::simhid {
namespace {

class SendInputSink : public InputSink {
public:
    void Send(const std::vector<InputEvent>& events) override {
        std::vector<INPUT> inputs;
        inputs.reserve(events.size());
        for (const InputEvent& e : events) inputs.push_back(ToInput(e));
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }

    bool NumLockOn() override { return (GetKeyState(VK_NUMLOCK) & 1) != 0; }

private:
    static INPUT ToInput(const InputEvent& e) {
        INPUT in{};
        switch (e.kind) {
        case EventKind::Key:
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = e.vk;
            in.ki.wScan = e.scan;
            in.ki.dwFlags = (e.extended ? KEYEVENTF_EXTENDEDKEY : 0) | (e.release ? KEYEVENTF_KEYUP : 0) |
                            (e.vk ? 0 : KEYEVENTF_SCANCODE);
            break;
        case EventKind::Move:
            in.type = INPUT_MOUSE;
            in.mi.dx = e.x;
            in.mi.dy = e.y;
            in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
            break;
        case EventKind::Button: {
            static const DWORD kDown[] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_MIDDLEDOWN,
                                          MOUSEEVENTF_XDOWN, MOUSEEVENTF_XDOWN};
            static const DWORD kUp[] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_XUP,
                                        MOUSEEVENTF_XUP};
            const auto b = static_cast<size_t>(e.button);
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = e.release ? kUp[b] : kDown[b];
            if (e.button == MouseButton::X1) in.mi.mouseData = XBUTTON1;
            if (e.button == MouseButton::X2) in.mi.mouseData = XBUTTON2;
            break;
        }
        case EventKind::Wheel:
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = MOUSEEVENTF_WHEEL;
            in.mi.mouseData = static_cast<DWORD>(e.wheel);
            break;
        }
        return in;
    }
};

struct Simulation {
    SendInputSink sink;
    VirtualDevice device{sink};
    SimulatedPort port{device};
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

void ServeConnection(HANDLE raw) {
    win32::UniqueFile pipe(raw);
    std::string line;
    char buffer[512];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(pipe.Get(), buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        bool tooLong = false;
        for (DWORD i = 0; i < got && !tooLong; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                tooLong = line.size() > kMaxCommandLine;
                continue;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string answer = RunCommand(line, Sim().port, Sim().device) + "\n";
            line.clear();
            DWORD put = 0;
            if (!WriteFile(pipe.Get(), answer.data(), static_cast<DWORD>(answer.size()), &put, nullptr)) return;
        }
        if (tooLong) {
            const char answer[] = "error line too long\n";
            DWORD put = 0;
            WriteFile(pipe.Get(), answer, sizeof answer - 1, &put, nullptr);
            break;
        }
    }
    FlushFileBuffers(pipe.Get());
    DisconnectNamedPipe(pipe.Get());
}

HANDLE NewPipeInstance(const std::wstring& name, bool first) {
    const DWORD open = PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
    HANDLE h = CreateNamedPipeW(name.c_str(), open, mode | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES, 4096,
                                4096, 0, nullptr);
    // Systems that do not know the local-only flag refuse it; a pipe name is local to the machine there.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        h = CreateNamedPipeW(name.c_str(), open, mode, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    return h;
}

// The pipe's name, only when the variable names a local pipe: never any other kind of path.
std::wstring PipeName() {
    wchar_t value[kMaxCommandLine];
    const DWORD n = GetEnvironmentVariableW(L"TW3_HID_PIPE", value, kMaxCommandLine);
    if (n == 0 || n >= kMaxCommandLine) return {};
    std::wstring name(value, n);
    const std::wstring prefix = L"\\\\.\\pipe\\";
    if (name.size() <= prefix.size() ||
        CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                             static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL)
        return {};
    return name;
}

// Started once per process, by the first Init. Only the first process to claim the name serves it,
// so a second program loading the library (the installer beside a running client) stays quiet.
void StartControlPipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::wstring name = PipeName();
        if (name.empty()) return;
        HANDLE first = NewPipeInstance(name, true);
        if (first == INVALID_HANDLE_VALUE) return;
        // The pipe's threads outlive the last FreeLibrary (a client unloads us at shutdown while
        // a test still asks): the library stays mapped until the process ends.
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&PipeName), &self);
        std::thread([first, name] {
            for (HANDLE pipe = first; pipe != INVALID_HANDLE_VALUE; pipe = NewPipeInstance(name, false)) {
                if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
                    std::thread(ServeConnection, pipe).detach();
                else CloseHandle(pipe);
            }
        }).detach();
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

} // extern "C"
