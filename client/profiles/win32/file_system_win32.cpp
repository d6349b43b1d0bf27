// The Win32 file system of the client and of tw3prof on Windows.
#include "common/win32/winapi.h"

#include "client/profiles/native_stores.h"
#include "common/utf16.h"
#include "common/win32/owners.h"

namespace tw3 {

namespace {

const wchar_t* W(const Path& path) { return AsWide(path.c_str()); }

constexpr DWORD kChunk = 1u << 20;

class Win32Reader final : public FileReader {
public:
    explicit Win32Reader(HANDLE h) : h_(h) {}
    uint64_t Size() override {
        LARGE_INTEGER size{};
        return GetFileSizeEx(h_.Get(), &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    }
    size_t Read(uint8_t* out, size_t count) override {
        size_t done = 0;
        while (done < count) {
            const DWORD want = static_cast<DWORD>(count - done < kChunk ? count - done : kChunk);
            DWORD got = 0;
            if (!ReadFile(h_.Get(), out + done, want, &got, nullptr) || got == 0) break;
            done += got;
        }
        return done;
    }

private:
    win32::UniqueFile h_;
};

class Win32Writer final : public FileWriter {
public:
    explicit Win32Writer(HANDLE h) : h_(h) {}
    bool Write(const uint8_t* data, size_t count) override {
        while (count > 0) {
            const DWORD want = static_cast<DWORD>(count < kChunk ? count : kChunk);
            DWORD put = 0;
            if (!WriteFile(h_.Get(), data, want, &put, nullptr) || put != want) return false;
            data += put;
            count -= put;
        }
        return true;
    }
    bool Flush() override { return FlushFileBuffers(h_.Get()) != 0; }
    bool Close() override { return h_.Close(); }

private:
    win32::UniqueFile h_;
};

class Win32FileSystem final : public FileSystem {
public:
    bool Exists(const Path& path) override { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }
    std::unique_ptr<FileReader> OpenForUpdate(const Path& path) override {
        HANDLE h = CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<Win32Reader>(h);
    }
    std::unique_ptr<FileWriter> CreateTempBeside(const Path& target, Path* tempPath) override {
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            char16_t tag[8];
            const size_t n = WriteHexLower((GetCurrentProcessId() << 8) ^ (GetTickCount() << 4) ^ attempt, 6, tag);
            Path temp = target + u".~" + std::u16string(tag, n);
            HANDLE h = CreateFileW(W(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                *tempPath = temp;
                return std::make_unique<Win32Writer>(h);
            }
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
        }
        return nullptr;
    }
    bool Replace(const Path& from, const Path& to) override {
        return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    bool Copy(const Path& from, const Path& to) override { return CopyFileW(W(from), W(to), FALSE) != 0; }
    bool Remove(const Path& path) override { return DeleteFileW(W(path)) != 0; }
};

} // namespace

FileSystem& NativeFileSystem() {
    static Win32FileSystem fs;
    return fs;
}

} // namespace tw3
