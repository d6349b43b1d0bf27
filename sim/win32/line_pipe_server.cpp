#include "sim/win32/line_pipe_server.h"

#include <chrono>
#include <memory>
#include <thread>

#include "sim/win32/pipe_io.h"

namespace tw3::sim {
namespace {

constexpr DWORD kRefuseWriteLimitMs = 50;

struct Server {
    std::wstring name;
    LineRunner run;
    size_t maxLine;
    ConnectionSlots slots{kMaxLineConnections};
};

void WriteWithin(HANDLE pipe, HANDLE done, const std::string& text) {
    TimedTransferAll(pipe, done, true, const_cast<char*>(text.data()), text.size(), kLineWriteLimitMs);
}

// Waits a moment for the client to take the answer and close its end, throwing away what it
// still sends; then the connection is ended whatever the client does.
void LingerAndDrop(HANDLE pipe, HANDLE done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLineLingerMs);
    char sink[512];
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        DWORD got = 0;
        if (!TimedTransfer(pipe, done, false, sink, sizeof sink, static_cast<DWORD>(left) + 1, got)) break;
    }
}

void ServeConnection(HANDLE raw, Server& server) {
    win32::UniqueFile pipe(raw);
    win32::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) {
        DisconnectNamedPipe(pipe.Get());
        server.slots.Give();
        return;
    }
    std::string line;
    char buffer[512];
    bool tooLong = false;
    while (!tooLong) {
        DWORD got = 0;
        // A client that sends nothing for a while is gone as far as we are concerned.
        if (!TimedTransfer(pipe.Get(), done.Get(), false, buffer, sizeof buffer, kLineReadLimitMs, got)) break;
        for (DWORD i = 0; i < got && !tooLong; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                tooLong = line.size() > server.maxLine;
                continue;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string answer;
            try {
                answer = server.run(line);
            } catch (...) {
                answer = "error command failed";
            }
            answer += "\n";
            line.clear();
            if (!TimedTransferAll(pipe.Get(), done.Get(), true, answer.data(), answer.size(), kLineWriteLimitMs)) {
                DisconnectNamedPipe(pipe.Get());
                server.slots.Give();
                return;
            }
        }
    }
    if (tooLong) {
        // The rest of the line is never read: the connection ends as soon as the client has had
        // the time to take the answer.
        WriteWithin(pipe.Get(), done.Get(), "error line too long\n");
        LingerAndDrop(pipe.Get(), done.Get());
    }
    DisconnectNamedPipe(pipe.Get());
    server.slots.Give();
}

// On the accepting thread, so it never waits long: the answer goes only if the pipe takes it at once.
void Refuse(HANDLE raw, HANDLE done) {
    win32::UniqueFile pipe(raw);
    char answer[] = "error busy\n";
    DWORD put = 0;
    TimedTransfer(pipe.Get(), done, true, answer, sizeof answer - 1, kRefuseWriteLimitMs, put);
    DisconnectNamedPipe(pipe.Get());
}

} // namespace

// Needs at least one character after the 9 of the prefix, which is compared without regard to
// case.
bool IsLocalPipeName(const std::wstring& name) {
    const std::wstring prefix = L"\\\\.\\pipe\\";
    return name.size() > prefix.size() && name.size() < 256 &&
           CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

bool StartLinePipeServer(const std::wstring& name, LineRunner run, size_t maxLine) {
    if (!IsLocalPipeName(name)) return false;
    HANDLE first = NewLocalPipeInstance(name, true, 4096);
    if (first == INVALID_HANDLE_VALUE) return false;
    // Serves until the process ends, like the threads it starts.
    auto* server = new Server{name, std::move(run), maxLine};
    std::thread([first, server] {
        AcceptClients(server->name, first, 4096, [server](HANDLE pipe, HANDLE done) {
            // Past the bound a client is told so and let go at once.
            if (server->slots.Take()) std::thread(ServeConnection, pipe, std::ref(*server)).detach();
            else Refuse(pipe, done);
        });
    }).detach();
    return true;
}

} // namespace tw3::sim
