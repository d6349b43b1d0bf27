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

bool ReadExactly(HANDLE pipe, void* buffer, DWORD length) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, p, length, &got, nullptr) || got == 0) return false;
        p += got;
        length -= got;
    }
    return true;
}

bool WriteExactly(HANDLE pipe, const void* buffer, DWORD length) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        DWORD put = 0;
        if (!WriteFile(pipe, p, length, &put, nullptr) || put == 0) return false;
        p += put;
        length -= put;
    }
    return true;
}

win32::UniqueFile OpenForReadWrite(const std::u16string& path) {
    return win32::UniqueFile(
        CreateFileW(AsWide(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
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
Win32PipeTransport::Win32PipeTransport(std::u16string pipeName) : name_(std::move(pipeName)) {}

bool Win32PipeTransport::Open() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (pipe_) return true;
    pipe_ = OpenForReadWrite(name_);
    return pipe_.Valid();
}

void Win32PipeTransport::Close() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    pipe_.Close();
}

bool Win32PipeTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                 uint32_t* outLength) noexcept {
    if (outLength) *outLength = 0;
    if (inLength > kPipeMaxPayload || outCapacity > kPipeMaxPayload) return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!pipe_) return false;
    const HANDLE pipe = pipe_.Get();
    try {
        const std::vector<uint8_t> request = EncodePipeRequest(code, in, inLength, outCapacity);
        if (!WriteExactly(pipe, request.data(), static_cast<DWORD>(request.size()))) return false;
        uint8_t header[kPipeAnswerHeader];
        if (!ReadExactly(pipe, header, sizeof header)) return false;
        bool ok = false;
        uint32_t length = 0;
        if (!DecodePipeAnswerHeader(header, ok, length)) return false;
        std::vector<uint8_t> answer(length);
        if (length && !ReadExactly(pipe, answer.data(), length)) return false;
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
