// The POSIX file system for the host build: tests and tw3prof on Linux.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/profiles/native_stores.h"
#include "common/utf16.h"

namespace tw3 {

namespace {

std::string Native(const Path& path) { return Utf16ToUtf8(path); }

// Sole owner of a descriptor, closed when the owner goes, so early returns need no cleanup. A
// negative number stands for a failed open or one already closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int Get() const noexcept { return fd_; }
    bool Close() noexcept {
        if (fd_ < 0) return true;
        const int r = ::close(fd_);
        // Forgotten even when close reports an error, because a second close could hit a
        // descriptor that has since been given the same number.
        fd_ = -1;
        return r == 0;
    }

private:
    int fd_;
};

class PosixReader final : public FileReader {
public:
    explicit PosixReader(int fd) : fd_(fd) {}
    uint64_t Size() override {
        struct stat st {};
        // A failed fstat also reads as size 0, the same as an empty file.
        return ::fstat(fd_.Get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    // Collects short reads until count is reached. A smaller result means the end of the file or
    // an error, and the two look the same to the caller.
    size_t Read(uint8_t* out, size_t count) override {
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(fd_.Get(), out + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

private:
    Fd fd_;
};

// A write may take only part of the data: if 4096 of 10000 bytes go out, the next round offers the
// remaining 5904. A signal before any byte is written just repeats the call.
bool WriteAll(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

class PosixWriter final : public FileWriter {
public:
    explicit PosixWriter(int fd) : fd_(fd) {}
    bool Write(const uint8_t* data, size_t count) override { return WriteAll(fd_.Get(), data, count); }
    bool Flush() override { return ::fsync(fd_.Get()) == 0; }
    // The result matters because some file systems report a failed write only at close; the
    // destructor would drop it.
    bool Close() override { return fd_.Close(); }

private:
    Fd fd_;
};

// Opens a regular file only. Without O_NONBLOCK the open of a FIFO waits for a writer for ever;
// a device's size reads as 0 and its reads may never end.
int OpenRegular(const std::string& path, int access) {
    const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    // The check is made on the open descriptor, so it concerns the very file that will be read
    // even if the path changes meanwhile. O_NONBLOCK served only the open and is taken off again.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folder part of a path and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    // "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and a bare "b" gives "." and "b", so the
    // folder can be opened in each case.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

class PosixFileSystem final : public FileSystem {
public:
    bool Exists(const Path& path) override {
        struct stat st {};
        return ::stat(Native(path).c_str(), &st) == 0;
    }
    std::unique_ptr<FileReader> OpenForUpdate(const Path& path) override {
        const int fd = OpenRegular(Native(path), O_RDWR);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixReader>(fd);
    }
    std::unique_ptr<FileReader> OpenForReading(const Path& path) override {
        const int fd = OpenRegular(Native(path), O_RDONLY);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixReader>(fd);
    }
    std::unique_ptr<FileWriter> CreateTempBeside(const Path& target, Path* tempPath) override {
        // The new file takes the old one's permissions, or those a new file would get.
        const std::string base = Native(target);
        struct stat st {};
        const bool replacing = ::stat(base.c_str(), &st) == 0;
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = Native(TempFileName(target, static_cast<uint32_t>(::getpid()), counter++));
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return nullptr;
            }
            if (replacing) (void)::fchmod(fd, st.st_mode & 07777);
            *tempPath = Utf8ToUtf16(name);
            return std::make_unique<PosixWriter>(fd);
        }
        return nullptr;
    }
    std::vector<Path> TempFilesBeside(const Path& target) override {
        std::vector<Path> found;
        const auto [folder, name] = SplitPath(Native(target));
        const std::string prefix = name + ".~";
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return found;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string entryName = entry->d_name;
            if (entryName.size() > prefix.size() && entryName.compare(0, prefix.size(), prefix) == 0)
                found.push_back(target + Utf8ToUtf16(entryName.substr(name.size())));
        }
        ::closedir(dir);
        return found;
    }
    bool ProcessRuns(uint32_t processId) override {
        // Ids beyond pid_t are no process; EPERM is one that runs under another user.
        if (processId == 0 || processId > 0x7FFFFFFFu) return false;
        return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
    }
    bool Replace(const Path& from, const Path& to) override {
        const std::string target = Native(to);
        if (std::rename(Native(from).c_str(), target.c_str()) != 0) return false;
        // The new name is on the disk only once its folder is.
        const std::string folder = SplitPath(target).first;
        Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() >= 0) (void)::fsync(dir.Get());
        return true;
    }
    bool Copy(const Path& from, const Path& to) override {
        Fd in(OpenRegular(Native(from), O_RDONLY));
        if (in.Get() < 0) return false;
        Fd out(::open(Native(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (out.Get() < 0) return false;
        std::vector<uint8_t> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            if (!WriteAll(out.Get(), buffer.data(), static_cast<size_t>(n))) return false;
        }
        return ::fsync(out.Get()) == 0 && out.Close();
    }
    bool Remove(const Path& path) override { return ::unlink(Native(path).c_str()) == 0; }
    std::unique_ptr<FileWriter> OpenForRewrite(const Path& path) override {
        const int fd = OpenRegular(Native(path), O_WRONLY);
        if (fd < 0) return nullptr;
        if (::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<PosixWriter>(fd);
    }
    std::optional<Path> BackupFolder() override {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::nullopt;
        // Each level is made if it is missing: a fresh account has no ~/.local yet.
        std::string folder = home;
        for (const char* part : {"/.local", "/share", "/Tenwick3x_HB2700LX"}) {
            folder += part;
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
        }
        return Utf8ToUtf16(folder + "/");
    }
};

} // namespace

FileSystem& NativeFileSystem() {
    // Made at the first call and shared by all callers until the process ends.
    static PosixFileSystem fs;
    return fs;
}

} // namespace tw3
