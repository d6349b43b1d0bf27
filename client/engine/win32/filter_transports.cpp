#include "client/engine/win32/filter_transports.h"

#include <cstring>
#include <string>
#include <vector>

#include "client/engine/pipe_protocol.h"
#include "common/protocol.h"
#include "common/utf16.h"
#include "common/win32/winapi.h"

namespace tw3::engine {

namespace {

// One overlapped read or write on the pipe that waits at most timeoutMs; an operation still
// pending then is cancelled and waited out, so the buffer is never written after we return.
// `gone` tells a pipe whose other end closed from one that stayed silent.
bool Transfer(HANDLE pipe, HANDLE done, bool write, void* buffer, DWORD length, DWORD timeoutMs, DWORD& moved,
              bool& gone) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    moved = 0;
    const auto closed = [] {
        const DWORD e = GetLastError();
        return e == ERROR_BROKEN_PIPE || e == ERROR_NO_DATA || e == ERROR_PIPE_NOT_CONNECTED;
    };
    const BOOL started = write ? WriteFile(pipe, buffer, length, nullptr, &overlapped)
                               : ReadFile(pipe, buffer, length, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        gone = closed();
        return false;
    }
    if (WaitForSingleObject(done, timeoutMs) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
        return false;
    }
    if (!GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) {
        gone = closed();
        return false;
    }
    gone = moved == 0 && !write;
    return moved > 0;
}

bool TransferExactly(HANDLE pipe, HANDLE done, bool write, void* buffer, DWORD length, DWORD timeoutMs, bool& gone) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        DWORD moved = 0;
        if (!Transfer(pipe, done, write, p, length, timeoutMs, moved, gone)) return false;
        p += moved;
        length -= moved;
    }
    return true;
}

win32::UniqueFile OpenForReadWrite(const std::u16string& path, DWORD flags = 0) {
    return win32::UniqueFile(
        CreateFileW(AsWide(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr));
}

} // namespace

// --- Device transport ---------------------------------------------------------------------------------
Win32DeviceTransport::Win32DeviceTransport(std::u16string path) : path_(std::move(path)) {}

bool Win32DeviceTransport::Open() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (device_) return true;
    device_ = OpenForReadWrite(path_);
    return device_.Valid();
}

void Win32DeviceTransport::Close() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    device_.Close();
}

bool Win32DeviceTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                   uint32_t* outLength) noexcept {
    if (outLength) *outLength = 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (!device_) return false;
    DWORD got = 0;
    const BOOL ok =
        DeviceIoControl(device_.Get(), code, const_cast<void*>(in), inLength, out, outCapacity, &got, nullptr);
    if (outLength) *outLength = got;
    return ok != 0;
}

// --- Pipe transport -----------------------------------------------------------------------------------
Win32PipeTransport::Win32PipeTransport(std::u16string pipeName, uint32_t answerTimeoutMs)
    : name_(std::move(pipeName)), answerTimeoutMs_(answerTimeoutMs) {}

bool Win32PipeTransport::Open() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (pipe_) return true;
    if (!done_) done_ = win32::UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done_) return false;
    closed_ = false;
    pipe_ = OpenForReadWrite(name_, FILE_FLAG_OVERLAPPED);
    return pipe_.Valid();
}

void Win32PipeTransport::Close() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    pipe_.Close();
}

Win32PipeTransport::Exchanged Win32PipeTransport::Exchange(const std::vector<uint8_t>& request,
                                                           std::vector<uint8_t>& answer, bool& ok) {
    const HANDLE pipe = pipe_.Get(), done = done_.Get();
    const DWORD timeout = answerTimeoutMs_;
    bool gone = false;
    uint32_t length = 0;
    uint8_t header[kPipeAnswerHeader];
    void* out = const_cast<uint8_t*>(request.data());
    const bool exchanged = [&] {
        if (!TransferExactly(pipe, done, true, out, static_cast<DWORD>(request.size()), timeout, gone)) return false;
        if (!TransferExactly(pipe, done, false, header, sizeof header, timeout, gone)) return false;
        if (!DecodePipeAnswerHeader(header, ok, length)) return false;
        answer.resize(length);
        return !length || TransferExactly(pipe, done, false, answer.data(), length, timeout, gone);
    }();
    if (exchanged) return Exchanged::Done;
    // A simulator that is silent or went away: a late answer would be taken for the next
    // request's, so this pipe is dropped.
    pipe_.Close();
    return gone ? Exchanged::Gone : Exchanged::Failed;
}

bool Win32PipeTransport::Reconnect() {
    pipe_ = OpenForReadWrite(name_, FILE_FLAG_OVERLAPPED);
    if (!pipe_) return false;
    // The real driver keeps the client's table for as long as the client runs; a simulator started
    // again has none, so it is handed the last one the client set before anything else.
    if (lastTable_.empty()) return true;
    std::vector<uint8_t> answer;
    bool ok = false;
    const std::vector<uint8_t> prefix =
        EncodePipeRequest(kIoctlCommandPrefix, kCommandPrefix, sizeof kCommandPrefix, 0);
    return Exchange(prefix, answer, ok) == Exchanged::Done && Exchange(lastTable_, answer, ok) == Exchanged::Done;
}

bool Win32PipeTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                 uint32_t* outLength) noexcept {
    if (outLength) *outLength = 0;
    if (inLength > kPipeMaxPayload || outCapacity > kPipeMaxPayload) return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!done_) return false;
    try {
        // A pipe dropped after a request that failed is connected afresh, unless Close ended it.
        if (!pipe_ && (closed_ || !Reconnect())) return false;
        const std::vector<uint8_t> request = EncodePipeRequest(code, in, inLength, outCapacity);
        std::vector<uint8_t> answer;
        bool ok = false;
        Exchanged r = Exchange(request, answer, ok);
        if (r == Exchanged::Gone && Reconnect()) {
            // The simulator was started again: the request goes to the new one, behind the prefix
            // that the old one had taken for it.
            bool prefixOk = true;
            if (code != kIoctlCommandPrefix && prefixSent_) {
                const std::vector<uint8_t> prefix =
                    EncodePipeRequest(kIoctlCommandPrefix, kCommandPrefix, sizeof kCommandPrefix, 0);
                std::vector<uint8_t> ignored;
                prefixOk = Exchange(prefix, ignored, ok) == Exchanged::Done && ok;
            }
            r = prefixOk ? Exchange(request, answer, ok) : Exchanged::Failed;
        }
        prefixSent_ = r == Exchanged::Done && ok && code == kIoctlCommandPrefix;
        if (r != Exchanged::Done) return false;
        if (answer.size() > outCapacity) return false;
        if (ok && code == kIoctlSetKeyTable) lastTable_ = request;
        if (!answer.empty()) std::memcpy(out, answer.data(), answer.size());
        if (outLength) *outLength = static_cast<uint32_t>(answer.size());
        return ok;
    } catch (...) {
        return false;
    }
}

std::unique_ptr<FilterTransport> CreateFilterTransport() {
    const std::wstring variable(kFilterPipeVariable, kFilterPipeVariable + sizeof kFilterPipeVariable - 1);
    wchar_t value[512];
    const DWORD n = GetEnvironmentVariableW(variable.c_str(), value, 512);
    if (n > 0 && n < 512) {
        const std::u16string pipe(FromWide(value), n);
        if (pipe.rfind(u"\\\\.\\pipe\\", 0) == 0) return std::make_unique<Win32PipeTransport>(pipe);
    }
    return std::make_unique<Win32DeviceTransport>(kFilterDevicePath);
}

} // namespace tw3::engine
