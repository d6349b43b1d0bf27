// The Win32 file system of the client and of tw3prof on Windows.
#include "common/win32/winapi.h"

#include <shlobj.h>

#include <atomic>
#include <vector>

#include "client/profiles/native_stores.h"
#include "common/protocol.h"
#include "common/utf16.h"
#include "common/win32/owners.h"

namespace tw3 {

namespace {

const wchar_t* W(const Path& path) { return AsWide(path.c_str()); }

// Longest piece handed to one ReadFile or WriteFile call. Their counts are DWORDs while callers
// pass a size_t, so the cast to DWORD in both loops cannot cut a large count short.
constexpr DWORD kChunk = 1u << 20;

class Win32Reader final : public FileReader {
public:
    explicit Win32Reader(HANDLE h) : h_(h) {}
    // Returns 0 when the size cannot be read, so a caller cannot tell that failure from an empty
    // file.
    uint64_t Size() override {
        LARGE_INTEGER size{};
        return GetFileSizeEx(h_.Get(), &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    }
    // Loops until `count` bytes have arrived, the file ends or a read fails, and returns what it
    // got. A request for 2.5 MiB takes three calls of 1, 1 and 0.5 MiB. A short result does not
    // say whether the end or an error caused it.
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
    // A piece written only in part counts as a failure. Earlier pieces may already be in the file
    // by then, so after false its content is incomplete.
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

// Opens a file on a disk only: a pipe, a console or another device ("CON", "\\.\pipe\x")
// could hold a read for ever, and a folder is no file.
std::unique_ptr<FileReader> OpenDiskFile(const Path& path, DWORD access) {
    // Others may read and write the file meanwhile, but without FILE_SHARE_DELETE it cannot be
    // renamed, deleted or replaced while the reader is open. Drop the reader before calling
    // Replace on the same path.
    HANDLE h = CreateFileW(W(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // The reader takes the handle before the checks, so the refusal below gives it up together
    // with the reader.
    auto reader = std::make_unique<Win32Reader>(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    return reader;
}

FileError FileErrorOf(DWORD code) {
    switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return FileError::InUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return FileError::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileError::DiskFull;
    default: return FileError::Unknown;
    }
}

// Where the name of `path` starts: after its last separator or drive colon.
size_t NameStart(const Path& path) {
    // For "C:\a\b.tw3" the last separator is at 4 and the name starts at 5; for "C:b.tw3" the
    // colon gives 2. A bare name has none of them and starts at 0.
    const size_t at = path.find_last_of(u"\\/:");
    return at == Path::npos ? 0 : at + 1;
}

class Win32FileSystem final : public FileSystem {
public:
    bool Exists(const Path& path) override { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }
    std::unique_ptr<FileReader> OpenForUpdate(const Path& path) override {
        return OpenDiskFile(path, GENERIC_READ | GENERIC_WRITE);
    }
    std::unique_ptr<FileReader> OpenForReading(const Path& path) override { return OpenDiskFile(path, GENERIC_READ); }
    std::unique_ptr<FileWriter> CreateTempBeside(const Path& target, Path* tempPath) override {
        static std::atomic<unsigned> counter{0};
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            Path temp = TempFileName(target, GetCurrentProcessId(), counter++);
            HANDLE h = CreateFileW(W(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                *tempPath = temp;
                return std::make_unique<Win32Writer>(h);
            }
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
        }
        return nullptr;
    }
    std::vector<Path> TempFilesBeside(const Path& target) override {
        std::vector<Path> found;
        const size_t nameLength = target.size() - NameStart(target);
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(W(target + u".~*"), &data);
        if (find == INVALID_HANDLE_VALUE) return found;
        do {
            // The pattern also matches short 8.3 names; keep only long names that begin as the target's.
            const std::u16string name = FromWide(data.cFileName);
            if (name.size() > nameLength + 2 && name.compare(nameLength, 2, u".~") == 0)
                found.push_back(target + name.substr(nameLength));
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return found;
    }
    bool ProcessRuns(uint32_t processId) override {
        const win32::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
        if (!process) return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
        return WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
    }
    bool Replace(const Path& from, const Path& to) override {
        return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    bool Copy(const Path& from, const Path& to) override { return CopyFileW(W(from), W(to), FALSE) != 0; }
    bool Remove(const Path& path) override { return DeleteFileW(W(path)) != 0; }
    FileError LastError() override { return FileErrorOf(GetLastError()); }
    void Pause(uint32_t milliseconds) override { Sleep(milliseconds); }
    std::unique_ptr<FileWriter> OpenForRewrite(const Path& path) override {
        // TRUNCATE_EXISTING needs no right on the folder, only on the file; a file held open by
        // another program without sharing is refused here, before anything of it is lost.
        HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        auto writer = std::make_unique<Win32Writer>(h);
        if (GetFileType(h) != FILE_TYPE_DISK) return nullptr;
        return writer;
    }
    std::optional<Path> BackupFolder() override {
        wchar_t folder[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)))
            return std::nullopt;
        Path path = Path(FromWide(folder)) + u"\\" + kRegistryCompany;
        if (!CreateDirectoryW(W(path), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
        return path + u"\\";
    }
};

} // namespace

FileSystem& NativeFileSystem() {
    static Win32FileSystem fs;
    return fs;
}

} // namespace tw3
