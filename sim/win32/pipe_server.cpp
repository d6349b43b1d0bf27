// The simulator's side of the named pipe.
#include <thread>

#include "common/utf16.h"
#include "sim/filter_sim.h"
#include "sim/win32/pipe_io.h"

namespace tw3::sim {

namespace {

// The client's link keeps one connection (two for a moment when it reconnects); a few more serve
// tests and tools. A connection that has not sent a whole first frame within kFirstFrameMs is no
// client's link and is let go, so held connections cannot keep the slots from the client. After
// that a link may stay idle for hours: only the rest of a frame once begun, and every answer, have
// a time limit.
constexpr int kMaxFrameConnections = 8;
constexpr DWORD kFirstFrameMs = 5000;
constexpr DWORD kFrameRestMs = 5000;
constexpr DWORD kAnswerMs = 5000;
constexpr DWORD kFrameBuffer = 65536;

void ServeConnection(HANDLE raw, FilterSimulator& sim, ConnectionSlots& slots) {
    win32::UniqueFile pipe(raw);
    win32::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE h = pipe.Get(), e = done.Get();
    const uint64_t connection = sim.OpenConnection();
    bool framed = false, begun = false;
    if (e)
        ServeFrames(
            sim,
            [&](void* buffer, size_t length) {
                // The first bytes of a frame wait as long as the link stays idle; the rest must follow.
                const DWORD first = !framed ? kFirstFrameMs : begun ? kFrameRestMs : INFINITE;
                auto* p = static_cast<uint8_t*>(buffer);
                DWORD moved = 0;
                if (!TimedTransfer(h, e, false, p, static_cast<DWORD>(length), first, moved)) return false;
                begun = true;
                return TimedTransferAll(h, e, false, p + moved, length - moved, framed ? kFrameRestMs : kFirstFrameMs);
            },
            [&](const void* bytes, size_t length) {
                framed = true;
                begun = false;
                return TimedTransferAll(h, e, true, const_cast<void*>(bytes), length, kAnswerMs);
            },
            connection);
    // The client's end of the pipe is gone (its process too, perhaps): its table goes with it.
    sim.CloseConnection(connection);
    DisconnectNamedPipe(h);
    slots.Give();
}

} // namespace

bool StartPipeServer(const std::u16string& pipeName, FilterSimulator& sim) {
    const std::wstring name = ToWString(pipeName);
    // The first instance exists before this returns, so a client may connect at once.
    HANDLE first = NewLocalPipeInstance(name, false, kFrameBuffer);
    if (first == INVALID_HANDLE_VALUE) return false;
    std::thread([first, name, &sim] {
        static ConnectionSlots slots(kMaxFrameConnections);
        AcceptClients(name, first, kFrameBuffer, [&sim](HANDLE pipe, HANDLE) {
            if (slots.Take()) {
                std::thread(ServeConnection, pipe, std::ref(sim), std::ref(slots)).detach();
            } else {
                DisconnectNamedPipe(pipe);
                CloseHandle(pipe);
            }
        });
    }).detach();
    return true;
}

} // namespace tw3::sim
