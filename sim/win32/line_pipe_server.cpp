#include "sim/win32/line_pipe_server.h"

#include <thread>

#include "common/win32/owners.h"
#include "common/win32/winapi.h"

namespace tw3::sim {
namespace {

void ServeConnection(HANDLE raw, const LineRunner& run, size_t maxLine) {
    win32::UniqueFile pipe(raw);
    std::string line;
    char buffer[512];
    bool tooLong = false;
    while (!tooLong) {
        DWORD got = 0;
        if (!ReadFile(pipe.Get(), buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        for (DWORD i = 0; i < got && !tooLong; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                tooLong = line.size() > maxLine;
                continue;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string answer;
            try {
                answer = run(line);
            } catch (...) {
                answer = "error command failed";
            }
            answer += "\n";
            line.clear();
            DWORD put = 0;
            if (!WriteFile(pipe.Get(), answer.data(), static_cast<DWORD>(answer.size()), &put, nullptr)) return;
        }
    }
    if (tooLong) {
        const char answer[] = "error line too long\n";
        DWORD put = 0;
        WriteFile(pipe.Get(), answer, sizeof answer - 1, &put, nullptr);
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

} // namespace

bool IsLocalPipeName(const std::wstring& name) {
    const std::wstring prefix = L"\\\\.\\pipe\\";
    return name.size() > prefix.size() && name.size() < 256 &&
           CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

bool StartLinePipeServer(const std::wstring& name, LineRunner run, size_t maxLine) {
    if (!IsLocalPipeName(name)) return false;
    HANDLE first = NewPipeInstance(name, true);
    if (first == INVALID_HANDLE_VALUE) return false;
    std::thread([first, name, run = std::move(run), maxLine] {
        for (win32::UniqueFile pipe(first); pipe.Valid(); pipe.Reset(NewPipeInstance(name, false))) {
            // A connection's thread takes its instance over; one that never connected is closed here.
            if (ConnectNamedPipe(pipe.Get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
                std::thread(ServeConnection, pipe.Release(), std::cref(run), maxLine).detach();
        }
    }).detach();
    return true;
}

} // namespace tw3::sim
