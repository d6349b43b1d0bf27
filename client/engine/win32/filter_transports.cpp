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
bool Transfer(HANDLE pipe, HANDLE done, bool write, void* buffer, DWORD length, DWORD timeoutMs, DWORD& moved) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    moved = 0;
    const BOOL started = write ? WriteFile(pipe, buffer, length, nullptr, &overlapped)
                               : ReadFile(pipe, buffer, length, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(done, timeoutMs) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, &overlapped, &moved, FALSE) && moved > 0;
}

bool TransferExactly(HANDLE pipe, HANDLE done, bool write, void* buffer, DWORD length, DWORD timeoutMs) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        DWORD moved = 0;
        if (!Transfer(pipe, done, write, p, length, timeoutMs, moved)) return false;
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

bool Win32PipeTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                 uint32_t* outLength) noexcept {
    if (outLength) *outLength = 0;
    if (inLength > kPipeMaxPayload || outCapacity > kPipeMaxPayload) return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!done_) return false;
    // A pipe dropped after a request that timed out is connected afresh, unless Close ended it.
    if (!pipe_ && !closed_) pipe_ = OpenForReadWrite(name_, FILE_FLAG_OVERLAPPED);
    if (!pipe_) return false;
    const HANDLE pipe = pipe_.Get(), done = done_.Get();
    const DWORD timeout = answerTimeoutMs_;
    try {
        std::vector<uint8_t> request = EncodePipeRequest(code, in, inLength, outCapacity);
        bool ok = false;
        uint32_t length = 0;
        std::vector<uint8_t> answer;
        const auto exchange = [&] {
            uint8_t header[kPipeAnswerHeader];
            if (!TransferExactly(pipe, done, true, request.data(), static_cast<DWORD>(request.size()), timeout))
                return false;
            if (!TransferExactly(pipe, done, false, header, sizeof header, timeout)) return false;
            if (!DecodePipeAnswerHeader(header, ok, length)) return false;
            answer.resize(length);
            return !length || TransferExactly(pipe, done, false, answer.data(), length, timeout);
        };
        if (!exchange()) {
            // A simulator that is silent or went away: a late answer would be taken for the next
            // request's, so this pipe is dropped.
            pipe_.Close();
            return false;
        }
        if (length > outCapacity) return false;
        if (length) std::memcpy(out, answer.data(), length);
        if (outLength) *outLength = length;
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
