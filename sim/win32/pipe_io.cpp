#include "sim/win32/pipe_io.h"

namespace tw3::sim {

HANDLE NewLocalPipeInstance(const std::wstring& name, bool first, DWORD bufferBytes) {
    const DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
    HANDLE h = CreateNamedPipeW(name.c_str(), open, mode | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
                                bufferBytes, bufferBytes, 0, nullptr);
    // Systems that do not know the local-only flag refuse it; a pipe name is local to the machine there.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        h = CreateNamedPipeW(name.c_str(), open, mode, PIPE_UNLIMITED_INSTANCES, bufferBytes, bufferBytes, 0, nullptr);
    return h;
}

bool AcceptClient(HANDLE pipe, HANDLE done) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    ResetEvent(done);
    if (ConnectNamedPipe(pipe, &overlapped)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return true;
    if (error != ERROR_IO_PENDING) return false;
    DWORD ignored = 0;
    return GetOverlappedResult(pipe, &overlapped, &ignored, TRUE) != 0;
}

void AcceptClients(const std::wstring& name, HANDLE first, DWORD bufferBytes,
                   const std::function<void(HANDLE pipe, HANDLE done)>& handOff) {
    win32::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) {
        CloseHandle(first);
        return;
    }
    for (HANDLE pipe = first; pipe != INVALID_HANDLE_VALUE;) {
        const bool connected = AcceptClient(pipe, done.Get());
        const HANDLE next = NewLocalPipeInstance(name, false, bufferBytes);
        if (connected) handOff(pipe, done.Get());
        else CloseHandle(pipe);
        pipe = next;
    }
}

bool TimedTransfer(HANDLE pipe, HANDLE done, bool write, void* buffer, DWORD length, DWORD timeoutMs, DWORD& moved) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    ResetEvent(done);
    moved = 0;
    const BOOL started = write ? WriteFile(pipe, buffer, length, nullptr, &overlapped)
                               : ReadFile(pipe, buffer, length, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(done, timeoutMs) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
        moved = 0;
        return false;
    }
    if (!GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) return false;
    return moved > 0;
}

bool TimedTransferAll(HANDLE pipe, HANDLE done, bool write, void* buffer, size_t length, DWORD timeoutMs) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        DWORD moved = 0;
        const DWORD step = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        if (!TimedTransfer(pipe, done, write, p, step, timeoutMs, moved)) return false;
        p += moved;
        length -= moved;
    }
    return true;
}

} // namespace tw3::sim
