// tw3filtersim PIPE [--control CONTROL]: the simulated keyboard filter driver on the named pipe
// PIPE, the client's side of the link. Strokes and the attach state come as command lines (see
// RunFilterCommand) from standard input and, with --control, from the local named pipe CONTROL
// that tw3sim and the tests reach from other processes. "quit" on standard input ends it; so does
// the end of standard input when there is no control pipe. Strokes the driver would let through
// become real input with SendInput. Prints "ready" once both pipes accept connections.
#include <cstdio>
#include <iostream>
#include <string>

#include "client/engine/driver_key_table.h"
#include "client/engine/win32/kernel_events.h"
#include "common/utf16.h"
#include "common/win32/owners.h"
#include "common/win32/winapi.h"
#include "sim/filter_sim.h"
#include "sim/win32/line_pipe_server.h"

namespace {

class SendInputStrokes final : public tw3::sim::StrokeSink {
public:
    void Pass(const tw3::sim::PassedKey& key) noexcept override {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key.vk;
        in.ki.wScan = key.scan;
        in.ki.dwFlags = (key.extended ? KEYEVENTF_EXTENDEDKEY : 0) | (key.release ? KEYEVENTF_KEYUP : 0) |
                        (key.vk ? 0 : KEYEVENTF_SCANCODE);
        SendInput(1, &in, sizeof in);
    }
};

// A client that asked for the attach state before this simulator started (an earlier one that
// ended) waits on its event: waking it makes it ask again, and so reconnect.
void WakeWaitingClient() {
    const std::u16string name = tw3::engine::AttachEventName();
    tw3::win32::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, tw3::AsWide(name.c_str())));
    if (event) SetEvent(event.Get());
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace tw3;
    const bool plain = argc == 2;
    const bool controlled = argc == 4 && std::wstring(argv[2]) == L"--control";
    if (!plain && !controlled) {
        std::fprintf(stderr, "usage: tw3filtersim \\\\.\\pipe\\NAME [--control \\\\.\\pipe\\CONTROL]\n");
        return 2;
    }
    // Refused before any pipe is served: a process ending while a server thread waits for its first
    // client may have Wine report that wait on its standard error.
    if (controlled && !sim::IsLocalPipeName(argv[3])) {
        std::fprintf(stderr, "tw3filtersim: cannot create the control pipe\n");
        return 1;
    }
    engine::Win32Events events;
    SendInputStrokes strokes;
    sim::FilterSimulator simulator(events, &strokes);
    if (!sim::StartPipeServer(FromWString(argv[1]), simulator)) {
        std::fprintf(stderr, "tw3filtersim: cannot create the pipe\n");
        return 1;
    }
    if (controlled &&
        !sim::StartLinePipeServer(
            argv[3], [&simulator](const std::string& line) { return sim::RunFilterCommand(line, simulator); },
            sim::kMaxFilterCommandLine)) {
        std::fprintf(stderr, "tw3filtersim: cannot create the control pipe\n");
        return 1;
    }
    WakeWaitingClient();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "quit") return 0;
        if (line.empty()) continue;
        std::printf("%s\n", sim::RunFilterCommand(line.substr(0, sim::kMaxFilterCommandLine), simulator).c_str());
        std::fflush(stdout);
    }
    // Standard input ended: a simulator with a control pipe goes on serving it.
    if (controlled) Sleep(INFINITE);
    return 0;
}
