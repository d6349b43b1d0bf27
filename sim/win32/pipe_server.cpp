// The simulator's side of the named pipe.
#include <thread>

#include "common/utf16.h"
#include "common/win32/owners.h"
#include "common/win32/winapi.h"
#include "sim/filter_sim.h"

namespace tw3::sim {

namespace {

void ServeConnection(win32::UniqueFile pipe, FilterSimulator& sim) {
    const HANDLE h = pipe.Get();
    const uint64_t connection = sim.OpenConnection();
    ServeFrames(
        sim,
        [h](void* buffer, size_t length) {
            auto* p = static_cast<uint8_t*>(buffer);
            while (length > 0) {
                DWORD got = 0;
                if (!ReadFile(h, p, static_cast<DWORD>(length), &got, nullptr) || got == 0) return false;
                p += got;
                length -= got;
            }
            return true;
        },
        [h](const void* bytes, size_t length) {
            DWORD put = 0;
            return WriteFile(h, bytes, static_cast<DWORD>(length), &put, nullptr) && put == length;
        },
        connection);
    // The client's end of the pipe is gone (its process too, perhaps): its table goes with it.
    sim.CloseConnection(connection);
    DisconnectNamedPipe(h);
}

win32::UniqueFile NewInstance(const std::u16string& name) {
    return win32::UniqueFile(CreateNamedPipeW(AsWide(name.c_str()), PIPE_ACCESS_DUPLEX,
                                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                              65536, 65536, 0, nullptr));
}

} // namespace

bool StartPipeServer(const std::u16string& pipeName, FilterSimulator& sim) {
    // The first instance exists before this returns, so a client may connect at once.
    win32::UniqueFile first = NewInstance(pipeName);
    if (!first) return false;
    std::thread([pipe = std::move(first), pipeName, &sim]() mutable {
        while (pipe) {
            const BOOL connected = ConnectNamedPipe(pipe.Get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            if (connected) std::thread(ServeConnection, std::move(pipe), std::ref(sim)).detach();
            pipe = NewInstance(pipeName);
        }
    }).detach();
    return true;
}

} // namespace tw3::sim
