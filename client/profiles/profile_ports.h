// The seams through which the profile core reaches the outside: the file system, the settings
// store, the key engine, the main window and the user's prompts. Windows implements them with
// real calls; tests, the fuzzer and tw3prof use the plain ones of this folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw3 {

class EditingProfile;
struct ProfileMenu;

// Paths are UTF-16 as Windows keeps them; the POSIX port converts to UTF-8.
using Path = std::u16string;

class FileReader {
public:
    virtual ~FileReader() = default;
    virtual uint64_t Size() = 0;
    // Reads on from the current position; returns the bytes read (fewer at the end or on error).
    virtual size_t Read(uint8_t* out, size_t count) = 0;
};

class FileWriter {
public:
    virtual ~FileWriter() = default;
    virtual bool Write(const uint8_t* data, size_t count) = 0;
    // Pushes the written bytes to the disk, not only to a cache.
    virtual bool Flush() = 0;
    virtual bool Close() = 0;
};

// What a user can be told of a failed file call.
enum class FileError {
    Unknown,
    InUse,        // another program holds the file (a sync client, a scanner, an editor)
    AccessDenied, // the file or its folder may not be written
    DiskFull,
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual bool Exists(const Path& path) = 0;
    // Opens an existing regular file for reading and update; nullptr when that is refused
    // (read-only, locked, a folder, a device or pipe ...).
    virtual std::unique_ptr<FileReader> OpenForUpdate(const Path& path) = 0;
    // Opens an existing regular file for reading only, so that read-only files and media can be
    // looked at; nullptr for a folder, a device or pipe (which could block a read for ever) or a
    // file that cannot be read.
    virtual std::unique_ptr<FileReader> OpenForReading(const Path& path) = 0;
    // Creates a new, empty file beside `target`, named TempFileName(target, this process, n).
    virtual std::unique_ptr<FileWriter> CreateTempBeside(const Path& target, Path* tempPath) = 0;
    // The files beside `target` whose names are the target's followed by ".~", each given as
    // `target` plus the rest of its name, so that TempFileWriter can read it.
    virtual std::vector<Path> TempFilesBeside(const Path& target) = 0;
    // Whether a process with that id runs; true when that cannot be told.
    virtual bool ProcessRuns(uint32_t processId) = 0;
    // Puts `from` in the place of `to` in one step, replacing `to` if it exists.
    virtual bool Replace(const Path& from, const Path& to) = 0;
    virtual bool Copy(const Path& from, const Path& to) = 0; // replaces `to`
    virtual bool Remove(const Path& path) = 0;
    // Opens an existing regular file for writing from its start, emptied: the save's way in a
    // folder where no new file can be created. nullptr when that is refused.
    virtual std::unique_ptr<FileWriter> OpenForRewrite(const Path& path) = 0;
    // The suite's folder in the user's application data, ending in a separator and made if it was
    // missing; nullopt when there is none.
    virtual std::optional<Path> BackupFolder() = 0;
    // Why the last call of this thread that failed did, as far as a user can act on it; asked
    // right after that call, before any other.
    virtual FileError LastError() { return FileError::Unknown; }
    // Waits before a failed call is tried again.
    virtual void Pause(uint32_t milliseconds) { static_cast<void>(milliseconds); }
};

// A writer's temporary file beside `target`: "<target>.~<process id>-<n>". The id in the name
// lets a later save tell the files of writers that were stopped before their rename.
Path TempFileName(const Path& target, uint32_t processId, uint32_t n);
// The process id in such a name; nullopt for any other name.
std::optional<uint32_t> TempFileWriter(const Path& target, const Path& temp) noexcept;

// String values of the settings section "PROFILES".
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::u16string> ReadString(std::u16string_view name) = 0;
    virtual bool WriteString(std::u16string_view name, std::u16string_view value) = 0;
};

// What the profile core needs of the key engine.
class EnginePort {
public:
    virtual ~EnginePort() = default;
    // Copies the EditingProfile and its texts, as LayOutTextPool placed them in `textPool`, into the
    // RuntimeProfile and hands the key table to the driver; called with the EditLock held. A null
    // pool: memory was short, the copy is refused and every key acts as Default.
    virtual void ApplyRuntimeProfile(const EditingProfile& profile, const std::vector<uint8_t>* textPool) = 0;
    virtual bool IsPlaying() = 0;
    virtual void StopMacros() = 0;
};

// What the profile core needs of the main window.
class WindowPort {
public:
    virtual ~WindowPort() = default;
    virtual void RefreshKeyMarks() = 0;
    virtual void SetDirty(bool dirty) = 0;
    virtual void ClearKeyMark(int bindingIndex) = 0;
    // Replaces the profile menu's items and shows the active name on the profile button.
    virtual void SetProfileMenu(const ProfileMenu& menu, bool firstTime) = 0;
};

// Message boxes with the suite's own texts.
class PromptPort {
public:
    virtual ~PromptPort() = default;
    virtual void ShowMessage(std::u16string_view text) = 0;
    // Yes and No, No the default; true for Yes.
    virtual bool AskYesNo(std::u16string_view text) = 0;
};

// The configuration dialogs as a quick switch sees them.
class DialogsPort {
public:
    virtual ~DialogsPort() = default;
    // The key assignment dialog or the macro editor.
    virtual bool IsEditDialogOpen() = 0;
    virtual bool IsManagerOpen() = 0;
    virtual bool IsManagerDirty() = 0;
    // Refills the manager's rows from the settings store, which also marks it clean.
    virtual void RefillManager() = 0;
    // Checks row `row` (-1: none) and marks the manager clean.
    virtual void CheckManagerRow(int row) = 0;
    virtual void MarkManagerClean() = 0;
};

// A prompt port that says nothing and answers No: for tools and the fuzzer.
class SilentPrompts final : public PromptPort {
public:
    void ShowMessage(std::u16string_view) override {}
    bool AskYesNo(std::u16string_view) override { return false; }
};

} // namespace tw3
