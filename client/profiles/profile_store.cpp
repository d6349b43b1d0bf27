#include "client/profiles/profile_store.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "client/profiles/profile_list.h"
#include "client/profiles/profile_messages.h"
#include "common/bytes.h"
#include "common/protocol.h"

namespace tw3 {

namespace {

constexpr uint64_t kMaxFileSize = kProfileFileBytesMax;

// Texts and records are copied to and from the file as they lie in memory.
static_assert(std::endian::native == std::endian::little);

// Emptied, so that a failed read never leaves half a profile behind.
void FillDefault(EditingProfile& profile) {
    profile.Unload();
    profile.SetBlock(MakeDefaultBlock(0));
    FinishHeader(profile.Block()->header, 0, 0, 0);
}

} // namespace

const char* ProfileCheckText(ProfileCheck check) noexcept {
    switch (check) {
    case ProfileCheck::Valid: return "valid";
    case ProfileCheck::Missing: return "file missing";
    case ProfileCheck::CannotOpen: return "cannot be opened for update";
    case ProfileCheck::CannotRead: return "cannot be opened for reading (missing rights, or not a regular file)";
    case ProfileCheck::OutOfMemory: return "out of memory";
    case ProfileCheck::TooSmall: return "smaller than 16448 bytes";
    case ProfileCheck::TooLarge: return "larger than 4 GiB";
    case ProfileCheck::BadMagic: return "damaged: magic is not \"TW\"";
    case ProfileCheck::BadHeaderSize: return "damaged: header size is not 32";
    case ProfileCheck::BadThree: return "damaged: u16 at offset 4 is not 3";
    case ProfileCheck::BadVersion: return "damaged: format version is not 1";
    case ProfileCheck::TotalTooSmall: return "damaged: total size below 16448";
    case ProfileCheck::BadBindingCount: return "damaged: binding count is not 2048";
    case ProfileCheck::TooManyMacros: return "damaged: more than 100 macros";
    case ProfileCheck::BadReplacedFlag: return "damaged: replaced flag above 1";
    case ProfileCheck::TotalMismatch: return "damaged: total size is not 16448 + 5120 x macros + text bytes";
    case ProfileCheck::BadChecksum: return "damaged: checksum of bytes 0-30 does not match byte 31";
    case ProfileCheck::TextsTooLarge: return "damaged: its bindings' texts come to more than 64 MiB as read";
    }
    return "unknown";
}

KeyTableHeader DefaultKeyTableHeader() noexcept {
    KeyTableHeader k{};
    k.tag = 0x484B;
    k.headerSize = 32;
    k.tableSize = 16416;
    k.layers = kLayerCount;
    k.perLayer = kBindingsPerLayer;
    k.ids[0] = kKeyboardVendorId;
    k.ids[1] = kKeyboardProductId;
    k.ids[2] = 0x1C4F;
    k.ids[3] = 0x000E;
    return k;
}

std::unique_ptr<ProfileBlock> MakeDefaultBlock(uint8_t replaced) {
    auto block = std::make_unique<ProfileBlock>();
    std::memset(block.get(), 0, sizeof(ProfileBlock));
    block->keyTable = DefaultKeyTableHeader();
    for (int slot = kMacroKeySlotFirst; slot < kMacroKeySlotFirst + kMacroKeySlotCount; ++slot) {
        block->bindings[slot].keyCode = MacroKeySlotCode(slot);
    }
    FinishHeader(block->header, 0, 0, replaced);
    return block;
}

ProfileCheck CheckProfileHeader(const uint8_t* h) noexcept {
    const uint32_t total = ReadLe32(h + 8);
    const uint16_t macros = ReadLe16(h + 14);
    const uint32_t textBytes = ReadLe32(h + 16);
    if (h[0] != 'T' || h[1] != 'W') return ProfileCheck::BadMagic;
    if (ReadLe16(h + 2) != 32) return ProfileCheck::BadHeaderSize;
    if (ReadLe16(h + 4) != 3) return ProfileCheck::BadThree;
    if (ReadLe16(h + 6) != 1) return ProfileCheck::BadVersion;
    if (total < kProfileBlockBytes) return ProfileCheck::TotalTooSmall;
    if (ReadLe16(h + 12) != kBindingCount) return ProfileCheck::BadBindingCount;
    if (macros > kMacroCountMax) return ProfileCheck::TooManyMacros;
    if (h[30] > 1) return ProfileCheck::BadReplacedFlag;
    // In 64 bits: a text size near 4 GiB must not wrap around to a total that seems to fit.
    if (uint64_t{total} != uint64_t{macros} * kMacroRecordBytes + textBytes + kProfileBlockBytes) {
        return ProfileCheck::TotalMismatch;
    }
    unsigned sum = 0;
    for (int i = 0; i < 31; ++i) sum += h[i];
    if (static_cast<uint8_t>(sum) != h[31]) return ProfileCheck::BadChecksum;
    return ProfileCheck::Valid;
}

bool TextFitsProfile(const EditingProfile& profile, int index, uint64_t units) noexcept {
    if (index < 0 || index >= kBindingCount) return false;
    const uint64_t others = profile.TextBytes() - profile.Text(index).Size();
    const uint64_t room = kProfileTextBytesMax;
    // Each step compared before it is added, so that no length can wrap the sum round.
    return others <= room && units <= (room - others) / 2 && TextSizeBytes(units) <= room - others;
}

namespace {

// What the reader keeps of a file: whole macro records that are present and, only when all that
// the header names are, the pool as far as it goes. `afterBlock` is what follows the block.
struct PresentParts {
    size_t macros = 0;
    uint64_t poolBytes = 0;
};
PresentParts PartsAsRead(uint16_t declaredMacros, uint32_t declaredPool, uint64_t afterBlock) noexcept {
    PresentParts parts;
    parts.macros = static_cast<size_t>(std::min<uint64_t>(declaredMacros, afterBlock / kMacroRecordBytes));
    // The pool starts where the header says, so a short macro array leaves no pool at all.
    if (parts.macros == declaredMacros) {
        parts.poolBytes = std::min<uint64_t>(declaredPool, afterBlock - uint64_t{kMacroRecordBytes} * parts.macros);
    }
    return parts;
}

// The bytes the texts of the program and text bindings come to as the reader copies them: each
// from its offset (bit 0 cleared) to the terminator or the end of the pool, an offset outside
// the pool giving an empty text. Every binding may point into the same long text, so the sum is
// counted before anything is copied, in one pass over the pool whatever the offsets.
uint64_t TextBytesAsRead(const KeyBinding* bindings, const uint8_t* pool, uint64_t poolBytes) noexcept {
    const uint64_t units = poolBytes / 2;
    uint64_t total = 0;
    std::vector<uint64_t> starts;
    starts.reserve(kBindingCount);
    for (int i = 0; i < kBindingCount; ++i) {
        if (!IsTextKind(bindings[i].kind)) continue;
        const uint64_t first = (bindings[i].payload & ~1u) / 2;
        if (first < units) starts.push_back(first);
        else total += TextSizeBytes(0);
    }
    std::sort(starts.begin(), starts.end());
    uint64_t end = 0; // the first terminator at or after the last start, or `units`
    bool known = false;
    for (const uint64_t first : starts) {
        if (!known || end < first) {
            end = first;
            while (end < units && ReadLe16(pool + 2 * end) != 0) ++end;
            known = true;
        }
        total += TextSizeBytes(end - first);
    }
    return total;
}

// Whether the texts as the reader copies them stay within what the suite holds of one profile.
// Bindings may share a text (each is read at its own offset), so the sum may exceed the pool;
// only a sum past the bound is refused, such as a file of kilobytes whose bindings all point
// into one long text and would take gigabytes.
bool TextsAsReadFit(const KeyBinding* bindings, const uint8_t* pool, uint64_t poolBytes, size_t macros) noexcept {
    return ProfileFitsFile(macros, TextBytesAsRead(bindings, pool, poolBytes));
}

// Reads a profile from a sequential source: `read(out, n)` returns the bytes it delivered and
// `remaining()` how many it still holds, so that no size taken from the header is trusted for
// an allocation.
template <typename Read, typename Remaining>
bool ReadProfileFrom(Read read, Remaining remaining, EditingProfile& profile) {
    profile.Unload();
    auto block = std::make_unique<ProfileBlock>();
    if (read(reinterpret_cast<uint8_t*>(block.get()), kProfileBlockBytes) != kProfileBlockBytes) return false;
    const uint16_t declaredMacros = block->header.macroCount;
    if (declaredMacros > kMacroCountMax) return false;
    const PresentParts parts = PartsAsRead(declaredMacros, block->header.textBytes, remaining());

    std::vector<MacroRecord> macros(parts.macros);
    if (!macros.empty()) read(reinterpret_cast<uint8_t*>(macros.data()), macros.size() * kMacroRecordBytes);

    // Offsets are even (bit 0 is ignored), so the pool is read as whole UTF-16 units; an odd
    // last byte belongs to no unit.
    std::vector<char16_t> units;
    if (parts.poolBytes > 0) {
        const size_t bytes = static_cast<size_t>(parts.poolBytes);
        units.resize(bytes / 2 + 1);
        units.resize(read(reinterpret_cast<uint8_t*>(units.data()), bytes) / 2);
    }
    if (!TextsAsReadFit(block->bindings, reinterpret_cast<const uint8_t*>(units.data()), uint64_t{units.size()} * 2,
                        macros.size()))
        return false;

    profile.SetBlock(std::move(block));
    profile.SetMacros(std::move(macros));
    const KeyBinding* bindings = profile.Block()->bindings;
    for (int i = 0; i < kBindingCount; ++i) {
        if (!IsTextKind(bindings[i].kind)) continue;
        // Whole units inside the pool only, up to the terminator or the end of the pool.
        const size_t first = (bindings[i].payload & ~1u) / 2;
        std::u16string text;
        if (first < units.size()) {
            const char16_t* begin = units.data() + first;
            const char16_t* end = units.data() + units.size();
            text.assign(begin, std::find(begin, end, u'\0'));
        }
        profile.SetText(i, std::move(text));
    }
    return true;
}

} // namespace

bool ParseProfileBytes(const uint8_t* data, size_t size, EditingProfile& profile) noexcept {
    size_t at = 0;
    const auto read = [&](uint8_t* out, size_t n) {
        n = std::min(n, size - at);
        if (n > 0) std::memcpy(out, data + at, n);
        at += n;
        return n;
    };
    const auto remaining = [&] { return static_cast<uint64_t>(size - at); };
    try {
        if (ReadProfileFrom(read, remaining, profile)) return true;
    } catch (const std::exception&) {
    }
    profile.Unload();
    return false;
}

void LayOutTextPool(EditingProfile& profile, uint8_t* pool, uint64_t poolSize) noexcept {
    const auto textOf = [&profile](int slot) -> const std::u16string* {
        const TextEntry& e = profile.Text(slot);
        return e.filled ? &e.text : nullptr;
    };
    LayOutTexts(profile.Block()->bindings, textOf, pool, poolSize);
}

std::vector<uint8_t> SerializeProfile(EditingProfile& profile, uint8_t replaced) {
    ProfileBlock& block = *profile.Block();
    const uint64_t textBytes = profile.TextBytes();
    const uint16_t macroCount = profile.MacroCount();
    // Refused whole rather than written with the texts that happen to fit.
    if (!ProfileFitsFile(macroCount, textBytes)) throw std::length_error("profile too large for its file");
    const uint64_t poolStart = uint64_t{kProfileBlockBytes} + uint64_t{kMacroRecordBytes} * macroCount;
    if (poolStart + textBytes > std::vector<uint8_t>().max_size()) throw std::bad_alloc();
    std::vector<uint8_t> out(static_cast<size_t>(poolStart + textBytes));
    LayOutTextPool(profile, out.data() + poolStart, textBytes);
    FinishHeader(block.header, macroCount, static_cast<uint32_t>(textBytes), replaced);
    std::memcpy(out.data(), &block, kProfileBlockBytes);
    if (macroCount > 0)
        std::memcpy(out.data() + kProfileBlockBytes, profile.Macros().data(), poolStart - kProfileBlockBytes);
    return out;
}

Path TempFileName(const Path& target, uint32_t processId, uint32_t n) {
    const std::string tail = ".~" + std::to_string(processId) + "-" + std::to_string(n);
    return target + std::u16string(tail.begin(), tail.end());
}

std::optional<uint32_t> TempFileWriter(const Path& target, const Path& temp) noexcept {
    const std::u16string_view name(temp);
    if (name.size() < target.size() + 2 || name.substr(0, target.size()) != target) return std::nullopt;
    std::u16string_view rest = name.substr(target.size());
    if (rest.substr(0, 2) != u".~") return std::nullopt;
    rest.remove_prefix(2);
    // Plain decimal digits only, as TempFileName writes them: "<id>-<n>".
    const auto number = [&rest](uint64_t max) -> std::optional<uint64_t> {
        uint64_t value = 0;
        size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9' && digits < 10) {
            value = value * 10 + static_cast<uint64_t>(rest[digits] - u'0');
            ++digits;
        }
        if (digits == 0 || value > max) return std::nullopt;
        rest.remove_prefix(digits);
        return value;
    };
    const std::optional<uint64_t> id = number(0xFFFFFFFFull);
    if (!id || rest.empty() || rest.front() != u'-') return std::nullopt;
    rest.remove_prefix(1);
    if (!number(0xFFFFFFFFull) || !rest.empty()) return std::nullopt;
    return static_cast<uint32_t>(*id);
}

namespace {

// A writer stopped between creating its temporary file and the rename (killed, or the machine
// went down) leaves that file behind, as large as the profile. Nothing else would ever remove
// it, so each save of a target removes those of its writers that no longer run. A writer that
// still runs may be saving this very target, so its files are left to it.
void RemoveStaleTempFiles(FileSystem& files, const Path& target) {
    for (const Path& temp : files.TempFilesBeside(target)) {
        const std::optional<uint32_t> writer = TempFileWriter(target, temp);
        if (writer && !files.ProcessRuns(*writer)) files.Remove(temp);
    }
}

} // namespace

namespace {

// Replaces `to` with `from`, trying again while the file is held by another program.
bool ReplaceWhenFree(FileSystem& files, const Path& from, const Path& to, FileError& error) {
    for (int attempt = 1;; ++attempt) {
        if (files.Replace(from, to)) return true;
        error = files.LastError();
        const bool passing = error == FileError::InUse || error == FileError::AccessDenied;
        if (!passing || attempt == kReplaceTries) return false;
        files.Pause(kReplacePauseMs);
    }
}

} // namespace

bool WriteFileAtomically(FileSystem& files, const Path& path, const uint8_t* data, size_t size, SaveFailure* why,
                         FileError* errorOut) noexcept {
    SaveFailure unused;
    SaveFailure& failure = why ? *why : unused;
    FileError unusedError;
    FileError& error = errorOut ? *errorOut : unusedError;
    error = FileError::Unknown;
    try {
        RemoveStaleTempFiles(files, path);
        Path temp;
        std::unique_ptr<FileWriter> writer = files.CreateTempBeside(path, &temp);
        if (!writer) {
            error = files.LastError();
            failure = SaveFailure::Create;
            return false;
        }
        bool ok = writer->Write(data, size) && writer->Flush();
        if (!ok) error = files.LastError();
        if (!writer->Close() && ok) {
            error = files.LastError();
            ok = false;
        }
        writer.reset();
        failure = ok ? SaveFailure::Replace : SaveFailure::Write;
        if (ok && ReplaceWhenFree(files, temp, path, error)) {
            failure = SaveFailure::None;
            return true;
        }
        files.Remove(temp);
        return false;
    } catch (const std::exception&) {
        failure = SaveFailure::Memory;
        return false;
    }
}

Path BackupName(const Path& base, int n) {
    if (n <= 1) return base + u".bak";
    const std::string number = std::to_string(n);
    return base + u"." + std::u16string(number.begin(), number.end()) + u".bak";
}

std::optional<Path> KeepBackup(FileSystem& files, const Path& path, const Path& base, bool mayMove) {
    uint64_t size = 0;
    if (std::unique_ptr<FileReader> reader = files.OpenForReading(path)) size = reader->Size();
    int slot = kBackupsKept;
    for (int n = 1; n < kBackupsKept; ++n) {
        if (!files.Exists(BackupName(base, n))) {
            slot = n;
            break;
        }
    }
    const Path backup = BackupName(base, slot);
    const bool kept =
        mayMove && size > kProfileFileBytesWritten ? files.Replace(path, backup) : files.Copy(path, backup);
    if (!kept) return std::nullopt;
    return backup;
}

int validateProfileFile(FileSystem& files, PromptPort& prompts, const Path& path, ProfileCheck* why,
                        ValidatedBytes* keep, OpenMode mode) {
    ProfileCheck unused;
    ProfileCheck& check = why ? *why : unused;
    if (!files.Exists(path)) {
        check = ProfileCheck::Missing;
        prompts.ShowMessage(msg::kProfileMissing);
        return kProfileInvalid;
    }
    std::unique_ptr<FileReader> reader =
        mode == OpenMode::ForUpdate ? files.OpenForUpdate(path) : files.OpenForReading(path);
    if (!reader) {
        check = mode == OpenMode::ForUpdate ? ProfileCheck::CannotOpen : ProfileCheck::CannotRead;
        return kProfileCannotOpen;
    }
    const uint64_t size = reader->Size();
    if (size > kMaxFileSize || size < kProfileBlockBytes) {
        check = size > kMaxFileSize ? ProfileCheck::TooLarge : ProfileCheck::TooSmall;
        return kProfileInvalid;
    }
    // The whole file is read, not only its header; left uninitialised, as every byte that is
    // looked at is one that was read.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!bytes) {
        check = ProfileCheck::OutOfMemory;
        return kProfileOutOfMemory;
    }
    // A file that shrank since its size was taken is judged by what could be read.
    const size_t got = reader->Read(bytes.get(), static_cast<size_t>(size));
    if (got < sizeof(ProfileHeader)) {
        check = ProfileCheck::TooSmall;
        return kProfileInvalid;
    }
    check = CheckProfileHeader(bytes.get());
    if (check == ProfileCheck::Valid && got >= kProfileBlockBytes) {
        // Judged as the reader will copy the texts, so that a file it would refuse is damaged here.
        ProfileBlock block;
        std::memcpy(&block, bytes.get(), sizeof block);
        const PresentParts parts =
            PartsAsRead(block.header.macroCount, block.header.textBytes, got - kProfileBlockBytes);
        const uint8_t* pool = bytes.get() + kProfileBlockBytes + size_t{kMacroRecordBytes} * parts.macros;
        if (!TextsAsReadFit(block.bindings, pool, parts.poolBytes, parts.macros)) check = ProfileCheck::TextsTooLarge;
    }
    if (check == ProfileCheck::Valid) {
        if (keep) {
            keep->data = std::move(bytes);
            keep->size = got;
        }
        return kProfileValid;
    }
    std::u16string text = msg::kProfileDamagedPrefix;
    text += path;
    prompts.ShowMessage(text);
    return kProfileInvalid;
}

uint64_t MissingBytes(const ValidatedBytes& file) noexcept {
    if (!file.data || file.size < sizeof(ProfileHeader)) return 0;
    const uint64_t declared = ReadLe32(file.data.get() + 8);
    return declared > file.size ? declared - file.size : 0;
}

bool writeDefaultProfile(FileSystem& files, const Path& path, uint8_t replaced) {
    try {
        const std::unique_ptr<ProfileBlock> block = MakeDefaultBlock(replaced);
        uint8_t bytes[sizeof(ProfileBlock)];
        std::memcpy(bytes, block.get(), sizeof bytes);
        return WriteFileAtomically(files, path, bytes, sizeof bytes);
    } catch (const std::exception&) {
        return false;
    }
}

void resetToDefaultProfile(EditingProfile& profile) {
    std::lock_guard guard(profile.Lock());
    FillDefault(profile);
}

bool readProfileFile(FileSystem& files, const Path& path, EditingProfile& profile) {
    std::lock_guard guard(profile.Lock());
    bool ok = false;
    try {
        if (std::unique_ptr<FileReader> reader = files.OpenForUpdate(path)) {
            const uint64_t size = reader->Size();
            uint64_t at = 0;
            const auto read = [&](uint8_t* out, size_t n) {
                const size_t got = reader->Read(out, n);
                at += got;
                return got;
            };
            const auto remaining = [&] { return size > at ? size - at : 0; };
            ok = size <= kMaxFileSize && ReadProfileFrom(read, remaining, profile);
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) FillDefault(profile);
    return ok;
}

namespace {

// A profile file that ends before the total its header declares.
bool FileIsCutShort(FileSystem& files, const Path& path) {
    const std::unique_ptr<FileReader> reader = files.OpenForReading(path);
    if (!reader) return false;
    uint8_t header[sizeof(ProfileHeader)];
    if (reader->Read(header, sizeof header) != sizeof header || CheckProfileHeader(header) != ProfileCheck::Valid)
        return false;
    return reader->Size() < ReadLe32(header + 8);
}

// The engine copies the profile with its texts laid out as a save lays them out; when memory is
// short for the pool the copy is refused and every key acts as Default.
void applyRuntimeProfile(ProfileContext& ctx) {
    std::vector<uint8_t> pool;
    bool laidOut = true;
    try {
        pool.resize(static_cast<size_t>(ctx.profile.TextBytes()));
        if (ctx.profile.Block()) LayOutTextPool(ctx.profile, pool.data(), pool.size());
    } catch (const std::exception&) {
        laidOut = false;
    }
    ctx.engine.ApplyRuntimeProfile(ctx.profile, laidOut ? &pool : nullptr);
}

} // namespace

namespace {

// Where the file name of a path starts.
size_t FileNameStart(const Path& path) {
    const size_t at = path.find_last_of(u"\\/:");
    return at == Path::npos ? 0 : at + 1;
}

// The save in a folder that takes no new file (the user may write the profile but not create
// files beside it): the old file is copied into the application-data folder first, then
// rewritten in place. Not in one step, so only after the copy is there.
bool RewriteInPlace(FileSystem& files, const Path& path, const std::vector<uint8_t>& bytes, SaveReport& report) {
    const std::optional<Path> folder = files.BackupFolder();
    const std::optional<Path> copy =
        folder ? KeepBackup(files, path, *folder + path.substr(FileNameStart(path)), false) : std::nullopt;
    if (!copy) {
        report.failure = SaveFailure::Create;
        return false;
    }
    std::unique_ptr<FileWriter> writer = files.OpenForRewrite(path);
    bool ok = writer && writer->Write(bytes.data(), bytes.size());
    ok = ok && writer->Flush();
    ok = writer && writer->Close() && ok;
    if (!ok) {
        report.failure = SaveFailure::Rewrite;
        report.copy = *copy;
    }
    return ok;
}

} // namespace

SaveResult saveActiveProfile(ProfileContext& ctx, SaveReport* out) {
    SaveReport unused;
    SaveReport& report = out ? *out : unused;
    report = SaveReport{};
    const int active = activeProfileIndex(ctx.settings);
    if (active < 0) return SaveResult::NoFile;
    const Path path = profilePath(ctx.settings, active);
    if (!ctx.files.Exists(path)) return SaveResult::NoFile;
    std::lock_guard guard(ctx.profile.Lock());
    report.failure = SaveFailure::Memory;
    if (!ctx.profile.Block()) return SaveResult::Failed;
    if (!ProfileFitsFile(ctx.profile.MacroCount(), ctx.profile.TextBytes())) return SaveResult::TooLarge;
    std::vector<uint8_t> bytes;
    try {
        // Assembled before the file is touched, so a lack of memory leaves the file as it was.
        bytes = SerializeProfile(ctx.profile, 0);
        // A file that was not loaded, or only in part, would be lost under the save: kept first.
        report.failure = SaveFailure::KeepOld;
        if ((ctx.profile.UnreadFile() == path || FileIsCutShort(ctx.files, path)) && !KeepBackup(ctx.files, path, path))
            return SaveResult::Failed;
        if (!WriteFileAtomically(ctx.files, path, bytes.data(), bytes.size(), &report.failure, &report.error) &&
            (report.failure != SaveFailure::Create || !RewriteInPlace(ctx.files, path, bytes, report)))
            return SaveResult::Failed;
    } catch (const std::exception&) {
        return SaveResult::Failed;
    }
    report.failure = SaveFailure::None;
    ctx.profile.SetUnreadFile(u"");
    return SaveResult::Written;
}

std::u16string SaveFailedText(const Path& path, const SaveReport& report) {
    std::u16string text = msg::kSaveFailedPrefix;
    text += path;
    text += u"\n  ";
    switch (report.failure) {
    case SaveFailure::None:
    case SaveFailure::Memory: text += msg::kSaveFailedMemory; break;
    case SaveFailure::KeepOld: text += msg::kSaveFailedKeepOld; break;
    case SaveFailure::Create: text += msg::kSaveFailedCreate; break;
    case SaveFailure::Write: text += msg::kSaveFailedWrite; break;
    case SaveFailure::Replace: text += msg::kSaveFailedReplace; break;
    case SaveFailure::Rewrite: text += msg::kSaveFailedRewrite + report.copy; break;
    }
    // What the system said, where the user can do something about it.
    switch (report.error) {
    case FileError::Unknown: break;
    case FileError::InUse: text += msg::kSaveReasonInUse; break;
    case FileError::AccessDenied: text += msg::kSaveReasonAccessDenied; break;
    case FileError::DiskFull: text += msg::kSaveReasonDiskFull; break;
    }
    return text;
}

LoadOutcome loadActiveProfile(ProfileContext& ctx, bool startUp) {
    if (ctx.engine.IsPlaying()) {
        ctx.engine.StopMacros();
        ctx.prompts.ShowMessage(msg::kSwitchStopsMacros);
    }
    LoadOutcome outcome = LoadOutcome::DefaultInMemory;
    Path path;
    ValidatedBytes validated;
    const int active = activeProfileIndex(ctx.settings);
    if (active >= 0) {
        path = profilePath(ctx.settings, active);
        const int result = validateProfileFile(ctx.files, ctx.prompts, path, nullptr, &validated);
        if (result == kProfileValid) {
            outcome = LoadOutcome::ReadFile;
        } else if (result == kProfileInvalid) {
            // A damaged file is kept beside its replacement; if that fails it is not overwritten.
            const bool kept = !ctx.files.Exists(path) || KeepBackup(ctx.files, path, path);
            if (kept && writeDefaultProfile(ctx.files, path, 1)) outcome = LoadOutcome::ReplacedFile;
        } else {
            std::u16string text = msg::kProfileUnreadablePrefix;
            text += path;
            ctx.prompts.ShowMessage(text);
        }
    }
    {
        std::lock_guard guard(ctx.profile.Lock());
        const bool read =
            outcome == LoadOutcome::ReadFile && validated.data
                ? ParseProfileBytes(validated.data.get(), validated.size, ctx.profile)
                : outcome != LoadOutcome::DefaultInMemory && readProfileFile(ctx.files, path, ctx.profile);
        if (!read) {
            outcome = LoadOutcome::DefaultInMemory;
            FillDefault(ctx.profile);
        }
        // Whatever kept the file from being loaded, the default now stands in for it: the first
        // save over it keeps it first.
        ctx.profile.SetUnreadFile(
            outcome == LoadOutcome::DefaultInMemory && active >= 0 && ctx.files.Exists(path) ? path : Path{});
        applyRuntimeProfile(ctx);
        ctx.window.RefreshKeyMarks();
    }
    if (!startUp) ctx.window.SetDirty(false);
    return outcome;
}

bool applyEditingProfile(ProfileContext& ctx) {
    if (ctx.engine.IsPlaying()) {
        if (!ctx.prompts.AskYesNo(msg::kStopPlayingQuestion)) return false;
        ctx.engine.StopMacros();
    }
    SaveResult saved;
    SaveReport report;
    {
        std::lock_guard guard(ctx.profile.Lock());
        saved = saveActiveProfile(ctx, &report);
        applyRuntimeProfile(ctx);
    }
    const Path path = profilePath(ctx.settings, activeProfileIndex(ctx.settings));
    if (saved == SaveResult::TooLarge) ctx.prompts.ShowMessage(msg::kProfileTooLarge + path);
    if (saved == SaveResult::Failed) ctx.prompts.ShowMessage(SaveFailedText(path, report));
    if (saved == SaveResult::Failed || saved == SaveResult::TooLarge) return false;
    ctx.window.SetDirty(false);
    return true;
}

bool setBinding(EditingProfile& profile, int index, BindingKind kind, uint32_t payload, std::u16string_view text) {
    if (index < 0 || index >= kBindingCount) return false;
    const uint16_t k = static_cast<uint16_t>(kind);
    std::lock_guard guard(profile.Lock());
    if (!profile.Block()) return false;
    if (IsTextKind(k)) {
        text = text.substr(0, text.find(u'\0')); // as SetText keeps it
        if (!TextFitsProfile(profile, index, text.size())) return false;
        profile.SetText(index, text);
        payload = 0;
    } else {
        profile.ClearText(index);
    }
    KeyBinding& b = profile.Block()->bindings[index];
    const bool macroKey = index >= kMacroKeySlotFirst && index < kMacroKeySlotFirst + kMacroKeySlotCount;
    b.kind = k;
    b.keyCode = macroKey ? MacroKeySlotCode(index) : 0;
    b.payload = payload;
    return true;
}

int findMacroIndex(const EditingProfile& profile, uint16_t macroId) {
    const auto& macros = profile.Macros();
    for (size_t i = 0; i < macros.size(); ++i) {
        if (macros[i].macroId == macroId) return static_cast<int>(i);
    }
    return 0;
}

uint16_t macroIdAt(const EditingProfile& profile, int index) {
    const auto& macros = profile.Macros();
    if (index < 0 || static_cast<size_t>(index) >= macros.size()) return 0;
    return macros[static_cast<size_t>(index)].macroId;
}

} // namespace tw3
