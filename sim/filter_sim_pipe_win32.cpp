// The simulator's side of the named pipe.
#include <windows.h>

#include <thread>

#include "common/utf16.h"
#include "sim/filter_sim.h"

namespace tw3::sim {

namespace {

// Owns the pipe handle and closes it when the connection ends; sim is shared with the other
// connections.
void ServeConnection(HANDLE pipe, FilterSimulator& sim) {
    ServeFrames(
        sim,
        [pipe](void* buffer, size_t length) {
            auto* p = static_cast<uint8_t*>(buffer);
            // A byte pipe may return fewer bytes than asked for, so reading goes on until the
            // length is filled.
            while (length > 0) {
                DWORD got = 0;
                if (!ReadFile(pipe, p, static_cast<DWORD>(length), &got, nullptr) || got == 0) return false;
                p += got;
                length -= got;
            }
            return true;
        },
        [pipe](const void* bytes, size_t length) {
            DWORD put = 0;
            return WriteFile(pipe, bytes, static_cast<DWORD>(length), &put, nullptr) && put == length;
        });
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
}

HANDLE NewInstance(const std::u16string& name) {
    return CreateNamedPipeW(AsWide(name.c_str()), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
}

} // namespace

// The detached threads keep a reference to sim, which must therefore outlive them; the name is
// copied.
bool StartPipeServer(const std::u16string& pipeName, FilterSimulator& sim) {
    // The first instance exists before this returns, so a client may connect at once.
    HANDLE first = NewInstance(pipeName);
    if (first == INVALID_HANDLE_VALUE) return false;
    std::thread([first, pipeName, &sim] {
        HANDLE pipe = first;
        while (pipe != INVALID_HANDLE_VALUE) {
            // A client may connect between the creation of the instance and this call, which then
            // fails with ERROR_PIPE_CONNECTED although the connection is good.
            const BOOL connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            if (connected) std::thread(ServeConnection, pipe, std::ref(sim)).detach();
            else CloseHandle(pipe);
            // Each instance serves one client, so the next is made at once. If that fails, the
            // loop ends and no new clients are accepted.
            pipe = NewInstance(pipeName);
        }
    }).detach();
    return true;
}

} // namespace tw3::sim
