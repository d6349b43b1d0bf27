// The one profile the configuration dialogs edit: its block of bindings, its macros and the
// texts of its RunProgram and TypeText bindings, all guarded by the EditLock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/records/profile_records.h"
#include "client/records/text_pool.h"

namespace tw3 {

// Re-entrant: loadActiveProfile holds it while the engine's copy takes it again. When nested
// with the engine's locks it is always taken first.
class EditLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// Bytes that a text of `units` UTF-16 units takes in a file, its terminator included. In 64 bits:
// in 32, a text of 2^31 units would come out as 2 bytes and overrun whatever was sized by it.
constexpr uint64_t TextSizeBytes(uint64_t units) noexcept { return 2 * units + 2; }

// One entry of the text table: a NUL-terminated UTF-16 text whose size counts its terminator.
struct TextEntry {
    bool filled = false;
    std::u16string text; // never holds a NUL

    uint64_t Size() const noexcept { return filled ? TextSizeBytes(text.size()) : 0; }
};

class EditingProfile {
public:
    EditingProfile();
    EditingProfile(const EditingProfile&) = delete;
    EditingProfile& operator=(const EditingProfile&) = delete;

    EditLock& Lock() noexcept { return lock_; }

    // The block is absent only between an unload and the next read or reset.
    ProfileBlock* Block() noexcept { return block_.get(); }
    const ProfileBlock* Block() const noexcept { return block_.get(); }
    std::vector<MacroRecord>& Macros() noexcept { return macros_; }
    const std::vector<MacroRecord>& Macros() const noexcept { return macros_; }
    uint16_t MacroCount() const noexcept { return static_cast<uint16_t>(macros_.size()); }
    const TextEntry& Text(int index) const noexcept { return texts_[static_cast<size_t>(index)]; }
    uint64_t TextBytes() const noexcept { return textBytes_; }

    // Frees every text, the macros and the block.
    void Unload() noexcept;
    // Installs a block (taking it over); texts and macros stay as they are.
    void SetBlock(std::unique_ptr<ProfileBlock> block) noexcept { block_ = std::move(block); }
    void SetMacros(std::vector<MacroRecord> macros) noexcept { macros_ = std::move(macros); }
    // Fills or empties one text-table entry and keeps textBytes the sum of the filled sizes.
    void SetText(int index, std::u16string_view text);
    void SetText(int index, std::u16string&& text);
    void ClearText(int index) noexcept;

    // The file the profile stands in for when that file could not be loaded (the profile then
    // holds the default): the first save over it keeps it first. Empty once the profile came
    // from its file or was saved to it.
    const std::u16string& UnreadFile() const noexcept { return unreadFile_; }
    void SetUnreadFile(std::u16string_view path) { unreadFile_.assign(path); }

private:
    EditLock lock_;
    std::unique_ptr<ProfileBlock> block_;
    std::vector<MacroRecord> macros_;
    std::vector<TextEntry> texts_;
    uint64_t textBytes_ = 0;
    std::u16string unreadFile_;
};

} // namespace tw3
