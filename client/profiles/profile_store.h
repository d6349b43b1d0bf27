// The profile file and the operations on the EditingProfile: validating, creating, reading and
// saving ".tw3" files, loading the active profile and applying the edited one.
//
// File layout, little-endian and without gaps: the ProfileBlock (16448 bytes), macroCount
// MacroRecords of 5120 bytes, then the text pool of textBytes bytes, the texts of the RunProgram
// and TypeText bindings packed in binding order, each with its 2-byte terminator.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "client/profiles/editing_profile.h"
#include "client/profiles/profile_ports.h"
#include "client/records/profile_records.h"

namespace tw3 {

// Why a file is or is not a profile; the first failing check wins.
enum class ProfileCheck {
    Valid,
    Missing,
    CannotOpen, // for update
    CannotRead, // not even for reading
    OutOfMemory,
    TooSmall,
    TooLarge,
    BadMagic,
    BadHeaderSize,
    BadThree,
    BadVersion,
    TotalTooSmall,
    BadBindingCount,
    TooManyMacros,
    BadReplacedFlag,
    TotalMismatch,
    BadChecksum,
    TextsTooLarge, // the texts, copied once per binding, come to more than kProfileTextBytesMax
};
const char* ProfileCheckText(ProfileCheck check) noexcept; // English, for tools

// --- What one profile file can carry -------------------------------------------------------------
// Its sizes are 32 bits: block, macros and text pool together stay below 4 GiB.
inline constexpr uint64_t kProfileFileBytesMax = 0xFFFFFFFFull;
// Room for the text pool beside the block and `macroCount` macros.
constexpr uint64_t TextPoolRoom(uint64_t macroCount) noexcept {
    return kProfileFileBytesMax - kProfileBlockBytes - uint64_t{kMacroRecordBytes} * macroCount;
}
// The texts of one profile in all, as held in memory: what a 32-bit client holds comfortably
// three times over (the profile, the engine's copy, the bytes of a save). A file may let several
// bindings share one text, so a small file can read as far more; what reads as more than this is
// damaged, and the suite writes no profile whose texts come to more, so that whatever it saves it
// can load again.
inline constexpr uint64_t kProfileTextBytesMax = 64ull << 20;
static_assert(kProfileTextBytesMax <= TextPoolRoom(kMacroCountMax));
// The largest file the suite writes: anything larger is no profile of ours.
inline constexpr uint64_t kProfileFileBytesWritten =
    kProfileBlockBytes + uint64_t{kMacroRecordBytes} * kMacroCountMax + kProfileTextBytesMax;
// Whether binding `index` may take a text of `units` UTF-16 units (up to its first NUL): the
// profile's texts, with that one in place of the entry's present text, must stay within
// kProfileTextBytesMax. setBinding refuses a text that does not fit; an import should ask the
// same before SetText.
bool TextFitsProfile(const EditingProfile& profile, int index, uint64_t units) noexcept;
// Whether a profile of `macroCount` macros and `textBytes` of texts is one the suite writes.
constexpr bool ProfileFitsFile(uint64_t macroCount, uint64_t textBytes) noexcept {
    return macroCount <= kMacroCountMax && textBytes <= kProfileTextBytesMax;
}

// --- Pure byte-level helpers ---------------------------------------------------------------------
// Fixed values of the key table header.
KeyTableHeader DefaultKeyTableHeader() noexcept;
// The default ProfileBlock: no macros, no texts, every binding zero except the keyCode of the
// ten macro-key slots.
std::unique_ptr<ProfileBlock> MakeDefaultBlock(uint8_t replaced);
// Checks the 32 header bytes (not the key table header, not the real file size).
ProfileCheck CheckProfileHeader(const uint8_t* header32) noexcept;
// Fills `profile` (unloading it first) from the bytes of a file. Bytes missing at the end are
// not invented: only whole macro records that are present are kept, the pool is what is present
// of it, a text whose offset lies outside the pool is empty and a text that runs to the end of
// the pool without a terminator ends there. Returns false (profile left unloaded) when the
// bytes do not hold a whole ProfileBlock or name more than 100 macros, when the texts, copied
// once per binding (bindings may share a text), would come to more than kProfileTextBytesMax
// (TextsTooLarge), or memory is short.
bool ParseProfileBytes(const uint8_t* data, size_t size, EditingProfile& profile) noexcept;
// Places the texts of the RunProgram and TypeText bindings one after another in binding order,
// each with its terminator, into a pool of `poolSize` bytes (TextBytes() for all of them), and
// stores each text's offset in its binding's payload. A text that no longer fits is left out.
// The engine's copy is handed a pool laid out by this too, so file and runtime agree on every offset.
void LayOutTextPool(EditingProfile& profile, uint8_t* pool, uint64_t poolSize) noexcept;
// Finishes the header in memory, places every text in the pool (storing its offset in the
// binding's payload) and returns the bytes of the file. Throws std::bad_alloc, and
// std::length_error when the profile does not fit one file (ProfileFitsFile): no text is dropped.
std::vector<uint8_t> SerializeProfile(EditingProfile& profile, uint8_t replaced);

// Why a save left the file as it was (or, for Rewrite, as far as the rewrite got).
enum class SaveFailure {
    None,
    Memory,  // the bytes could not be assembled
    KeepOld, // the file had to be kept first (cut short, or not loaded) and could not be
    Create,  // no new file beside it, and no copy of it in the application-data folder
    Write,   // writing, flushing or closing the new file failed
    Replace, // the new file could not take the old one's place
    Rewrite, // the rewrite in place failed after the old file was copied
};

// Writes `bytes` to a new file beside `path`, flushes it and puts it in place of `path` in one
// step. On any failure the old file stays as it was, the temporary file is removed, `why` says
// which step failed and `error` what the system said of it. First it removes what writers that
// were stopped before their rename left beside `path`. A replace refused because the file is
// held (a sync client or a scanner looks at it for a moment) is tried again for up to a second.
bool WriteFileAtomically(FileSystem& files, const Path& path, const uint8_t* data, size_t size,
                         SaveFailure* why = nullptr, FileError* error = nullptr) noexcept;
inline constexpr int kReplaceTries = 8;
inline constexpr uint32_t kReplacePauseMs = 125; // 7 pauses: under a second in all

// Backups of a file that is about to be written over: BackupName(base, 1) is "BASE.bak", then
// "BASE.2.bak" up to kBackupsKept. KeepBackup puts `path` in the first free one, or when all are
// taken in place of the newest, so the older ones stay. A file larger than any profile the suite
// writes (kProfileFileBytesWritten) is moved there when `mayMove`, never copied: a copy of a
// sparse file of gigabytes takes long and can fill the disk. Returns the backup's path, nullopt
// when the file could not be kept.
inline constexpr int kBackupsKept = 3;
Path BackupName(const Path& base, int n);
std::optional<Path> KeepBackup(FileSystem& files, const Path& path, const Path& base, bool mayMove = true);

// --- The operations of the profile store ------------------------------------------------------------
inline constexpr int kProfileValid = 1;
inline constexpr int kProfileInvalid = 0;
inline constexpr int kProfileCannotOpen = -2;
inline constexpr int kProfileOutOfMemory = -3;

// 1 valid; 0 missing (after the missing-file message), too small or too large (no message) or
// damaged (after the damaged-file message naming the path); -2 cannot be opened; -3 memory short.
// When `keep` is given, a valid file's bytes are handed over in it, so a load parses exactly what
// was judged valid without reading the file a second time. The client opens the file for update,
// so a file it could not save is not loaded (-2); tools that only look at a file open it for
// reading, so read-only files and media work.
struct ValidatedBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};
enum class OpenMode { ForUpdate, ForReading };
int validateProfileFile(FileSystem& files, PromptPort& prompts, const Path& path, ProfileCheck* why = nullptr,
                        ValidatedBytes* keep = nullptr, OpenMode mode = OpenMode::ForUpdate);
// Bytes that a validated file lacks of the total its header declares; 0 when it is whole. Such
// a file still loads with what is there.
uint64_t MissingBytes(const ValidatedBytes& file) noexcept;
// Creates or replaces the file with the default ProfileBlock only.
bool writeDefaultProfile(FileSystem& files, const Path& path, uint8_t replaced);
// Empties the profile and gives it the default contents in memory.
void resetToDefaultProfile(EditingProfile& profile);
// Fills the profile from the file; on failure the profile holds the default contents.
bool readProfileFile(FileSystem& files, const Path& path, EditingProfile& profile);

// Everything the load, save and apply steps reach.
struct ProfileContext {
    EditingProfile& profile;
    FileSystem& files;
    SettingsStore& settings;
    EnginePort& engine;
    WindowPort& window;
    PromptPort& prompts;
};

enum class SaveResult {
    Written,
    NoFile,   // the built-in profile, or the active file is missing: nothing written
    Failed,   // memory, write or replace failed, or a file to keep could not be: the old file is as it was
    TooLarge, // the texts would not fit the file's 32-bit sizes: nothing written
};
// A file shorter than its header declares is first kept as FILE.bak: it was loaded with only
// what was there, and the save would otherwise write the shorter profile over the whole rest. So
// is a file that could not be loaded at all (EditingProfile::UnreadFile). In a folder where no
// new file can be created, the file is copied into the application-data folder and rewritten in
// place. When the result is Failed, `report` says why (and where the copy is, after a rewrite).
struct SaveReport {
    SaveFailure failure = SaveFailure::None;
    FileError error = FileError::Unknown; // what the system said of the failing step
    Path copy;
};
SaveResult saveActiveProfile(ProfileContext& ctx, SaveReport* report = nullptr);
// The message of a failed save: the path, then why.
std::u16string SaveFailedText(const Path& path, const SaveReport& report);

// What a load ended with; for tests and logs.
enum class LoadOutcome {
    ReadFile,       // the active file, as it was
    ReplacedFile,   // a default file was written in place of a missing or damaged one and read
    DefaultInMemory // built-in profile, or the file could not be used or replaced
};
LoadOutcome loadActiveProfile(ProfileContext& ctx, bool startUp);

// The main window's Apply. Returns false when the user kept a playing macro (nothing done) or
// the file could not be written (the profile then stays dirty, the runtime copy is rebuilt, and
// the user is told why: SaveFailedText, or msg::kProfileTooLarge for a profile too large).
bool applyEditingProfile(ProfileContext& ctx);

// Replaces one binding and its text entry. Returns false, changing nothing, for an index outside
// 0..2047 or a text that the profile file cannot carry (TextFitsProfile); the dialog then shows
// msg::kTextTooLong.
bool setBinding(EditingProfile& profile, int index, BindingKind kind, uint32_t payload, std::u16string_view text);
// List index of the macro with that id; 0 when there is none.
int findMacroIndex(const EditingProfile& profile, uint16_t macroId);
// macroId at that list index; 0 outside the list.
uint16_t macroIdAt(const EditingProfile& profile, int index);

} // namespace tw3
