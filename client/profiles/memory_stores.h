// Plain in-memory settings store and file system: for tests, the fuzzer and benchmarks. The
// file system can be told to fail any one step, so that every failure path can be walked.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "client/profiles/profile_ports.h"

namespace tw3 {

class MemorySettingsStore final : public SettingsStore {
public:
    std::optional<std::u16string> ReadString(std::u16string_view name) override;
    bool WriteString(std::u16string_view name, std::u16string_view value) override;

    std::map<std::u16string, std::u16string, std::less<>> values;
    int writes = 0;
};

class MemoryFileSystem final : public FileSystem {
public:
    enum class Step { None, Create, Write, Flush, Close, Replace, Copy };

    bool Exists(const Path& path) override;
    std::unique_ptr<FileReader> OpenForUpdate(const Path& path) override;
    std::unique_ptr<FileReader> OpenForReading(const Path& path) override;
    std::unique_ptr<FileWriter> CreateTempBeside(const Path& target, Path* tempPath) override;
    std::vector<Path> TempFilesBeside(const Path& target) override;
    bool ProcessRuns(uint32_t processId) override { return processId == processIdOfThis || running.count(processId); }
    bool Replace(const Path& from, const Path& to) override;
    bool Copy(const Path& from, const Path& to) override;
    bool Remove(const Path& path) override;
    std::unique_ptr<FileWriter> OpenForRewrite(const Path& path) override;
    std::optional<Path> BackupFolder() override { return backupFolder; }
    FileError LastError() override { return lastError; }
    void Pause(uint32_t milliseconds) override { paused += milliseconds; }

    std::map<Path, std::vector<uint8_t>> files;
    std::map<Path, uint64_t> apparentSizes; // sizes reported instead of the bytes held (sparse files)
    std::optional<Path> backupFolder = u"C:\\appdata\\Tenwick3x_HB2700LX\\";
    std::set<Path> readOnly;                 // exist, but cannot be opened for update
    std::set<Path> unreadable;               // exist, but cannot be opened at all (held open without sharing)
    Step failAt = Step::None;                // the step that fails, every time until reset
    FileError failWith = FileError::Unknown; // what a failing step says of itself
    int heldReplaces = 0;                    // the next replaces that fail because another program holds the file
    FileError lastError = FileError::Unknown;
    uint32_t paused = 0; // milliseconds waited in all
    uint32_t tempCounter = 0;
    uint32_t processIdOfThis = 7; // the writer named in temporary files
    std::set<uint32_t> running;   // other processes that run

    bool Fail() {
        lastError = failWith;
        return false;
    }
};

} // namespace tw3
