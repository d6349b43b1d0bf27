// What one profile file can carry: text sizes past 32 bits, files whose texts multiply when
// every binding points at the same one, files cut short, and files that may only be read.
#include <gtest/gtest.h>

#include "client/profiles/profile_messages.h"
#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

using test::DefaultFileBytes;
using test::FixChecksum;
using test::PutBinding;
using test::Rig;

constexpr uint64_t kRoom = 64ull << 20; // the texts of one profile in all
constexpr uint64_t kMostUnits = (kRoom - 2) / 2;

TEST(ProfileLimits, TextSizesAndTheRoomForThemAreCountedIn64Bits) {
    EXPECT_EQ(TextSizeBytes(0), 2u);
    EXPECT_EQ(TextSizeBytes(1ull << 31), 0x100000002ull) << "in 32 bits this came out as 2";
    EXPECT_EQ(TextPoolRoom(0), 0xFFFFFFFFull - 16448);
    EXPECT_TRUE(ProfileFitsFile(100, kRoom));
    EXPECT_FALSE(ProfileFitsFile(100, kRoom + 1));
    EXPECT_FALSE(ProfileFitsFile(0, kRoom + 1));
    EXPECT_FALSE(ProfileFitsFile(101, 0));
    EXPECT_EQ(kProfileFileBytesWritten, 16448u + 5120 * 100 + kRoom);

    EditingProfile p;
    resetToDefaultProfile(p);
    ASSERT_TRUE(setBinding(p, 5, BindingKind::TypeText, 0, u"0123456789")); // 22 bytes
    struct {
        int index;
        uint64_t units;
        bool fits;
    } cases[] = {
        {7, 0, true},
        {7, kMostUnits - 11, true}, // beside the 22 bytes of slot 5
        {7, kMostUnits - 10, false},
        {5, kMostUnits, true}, // slot 5's own text gives way
        {5, kMostUnits + 1, false},
        {7, 1ull << 31, false}, // 4 GiB of text
        {7, ~0ull, false},
        {7, ~0ull / 2, false}, // 2 x units + 2 would wrap 64 bits
        {-1, 0, false},
        {2048, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextFitsProfile(p, c.index, c.units), c.fits) << c.index << " " << c.units;
    }
}

// A pool of `units` UTF-16 units of 'a', terminated or not, then `slack` zero bytes, and
// `bindings` TypeText bindings whose offsets `payload` gives. The texts multiply as they are
// copied once per binding.
std::vector<uint8_t> AmplifyingFile(int bindings, size_t units, bool terminated, uint32_t (*payload)(int),
                                    size_t slack = 0) {
    std::vector<uint8_t> b = DefaultFileBytes();
    const size_t poolBytes = 2 * units + (terminated ? 2 : 0) + slack;
    for (int i = 0; i < bindings; ++i) PutBinding(b, i, 6, payload(i));
    WriteLe32(b.data() + 16, static_cast<uint32_t>(poolBytes));
    WriteLe32(b.data() + 8, static_cast<uint32_t>(16448 + poolBytes));
    FixChecksum(b);
    b.resize(16448 + poolBytes, 0);
    for (size_t u = 0; u < units; ++u) b[16448 + 2 * u] = 'a';
    return b;
}

uint32_t AtStart(int) { return 0; }

// Bindings may share a text, each read at its own offset: such a file loads, its texts counted
// once per binding. Only what would read as more than 64 MiB is damaged, before anything is copied.
TEST(ProfileLimits, SharedTextsLoadAndOnlyTextsPastTheBoundMakeAFileDamaged) {
    const auto stepped = [](int i) { return static_cast<uint32_t>(2 * i); };
    struct {
        const char* name;
        std::vector<uint8_t> file;
        uint64_t asRead; // 0: damaged
        size_t firstUnits;
    } cases[] = {
        // Two bindings share "aa": 12 bytes as read, from a pool of 8 or of 6.
        {"sharedWithinThePool", AmplifyingFile(2, 2, true, AtStart, 2), 12, 2},
        {"sharedPastThePool", AmplifyingFile(2, 2, true, AtStart), 12, 2},
        // Every binding at one 1 KB text: 2 MiB as read.
        {"everyBindingAtOneText", AmplifyingFile(2048, 511, true, AtStart), 2048u * 1024, 511},
        // Each binding one unit further into the same unterminated text.
        // Texts of 4096 down to 2049 units, each with its terminator: 12 MiB as read.
        {"steppedIntoUnterminated", AmplifyingFile(2048, 4096, false, stepped), 12589056, 4095},
        // A file of 540 KB that would read as 1.1 GB, and one that reads as 4 GiB.
        {"kilobytesAsGigabytes", AmplifyingFile(2048, 270000, true, AtStart), 0, 0},
        {"pastWhatAFileCarries", AmplifyingFile(2048, (1u << 20) - 1, true, AtStart), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem fs;
        fs.files[u"amp"] = c.file;
        test::FakePrompts prompts;
        ProfileCheck why{};
        ASSERT_EQ(validateProfileFile(fs, prompts, u"amp", &why), c.asRead ? 1 : 0);
        EditingProfile p;
        EXPECT_EQ(ParseProfileBytes(c.file.data(), c.file.size(), p), c.asRead != 0);
        EXPECT_EQ(readProfileFile(fs, u"amp", p), c.asRead != 0);
        if (c.asRead) {
            EXPECT_EQ(p.Text(1).text.size(), c.firstUnits);
            EXPECT_EQ(p.TextBytes(), c.asRead);
            EXPECT_TRUE(prompts.messages.empty());
            continue;
        }
        EXPECT_EQ(why, ProfileCheck::TextsTooLarge);
        EXPECT_EQ(prompts.messages, std::vector<std::u16string>{std::u16string(msg::kProfileDamagedPrefix) + u"amp"});
        EXPECT_EQ(p.TextBytes(), 0u) << "the default, not a part of the texts";
    }
}

// The client keeps an amplifying file as .bak and uses the default; a file whose two bindings
// share one text loads as it is, and a save writes the text once per binding.
TEST(ProfileLimits, ClientLoadKeepsSharedTextsAndSetsAnAmplifyingFileAside) {
    for (const bool amplifying : {true, false}) {
        SCOPED_TRACE(amplifying ? "amplifying" : "shared");
        Rig rig;
        const std::vector<uint8_t> file =
            amplifying ? AmplifyingFile(2048, 270000, true, AtStart) : AmplifyingFile(2, 3, true, AtStart);
        rig.files.files[rig.path] = file;
        auto ctx = rig.Context();
        ASSERT_EQ(loadActiveProfile(ctx, false), amplifying ? LoadOutcome::ReplacedFile : LoadOutcome::ReadFile);
        EXPECT_EQ(rig.files.files.count(rig.path + u".bak"), amplifying ? 1u : 0u);
        if (amplifying) {
            EXPECT_EQ(rig.files.files.at(rig.path + u".bak"), file);
            EXPECT_EQ(rig.files.files.at(rig.path), DefaultFileBytes(1));
            EXPECT_EQ(rig.profile.TextBytes(), 0u);
            continue;
        }
        EXPECT_EQ(rig.profile.Text(0).text, u"aaa");
        EXPECT_EQ(rig.profile.Text(1).text, u"aaa");
        ASSERT_TRUE(applyEditingProfile(ctx));
        EXPECT_EQ(rig.files.files.at(rig.path).size(), 16448u + 16);
    }
}

// A profile with one macro whose file ends 1000 bytes into the macro record, so the record and
// the 6-byte pool behind it are missing.
std::vector<uint8_t> CutShortFile() {
    std::vector<uint8_t> b = DefaultFileBytes();
    PutBinding(b, 0x1E, 6, 0);
    WriteLe16(b.data() + 14, 1);
    WriteLe32(b.data() + 16, 6);
    WriteLe32(b.data() + 8, 16448 + 5120 + 6);
    FixChecksum(b);
    b.resize(16448 + 1000, 0x33);
    return b;
}

TEST(ProfileLimits, CutShortFileIsValidButTheValidatorTellsWhatIsMissing) {
    MemoryFileSystem fs;
    SilentPrompts prompts;
    std::vector<uint8_t> longer = DefaultFileBytes();
    longer.resize(20000, 0);
    fs.files[u"cut"] = CutShortFile();
    fs.files[u"whole"] = DefaultFileBytes();
    fs.files[u"longer"] = longer;
    for (const auto& [name, missing] : {std::pair{u"cut", 4126u}, std::pair{u"whole", 0u}, std::pair{u"longer", 0u}}) {
        ValidatedBytes bytes;
        EXPECT_EQ(validateProfileFile(fs, prompts, name, nullptr, &bytes), 1);
        EXPECT_EQ(MissingBytes(bytes), missing) << std::string(name, name + 3);
    }
}

TEST(ProfileLimits, FirstSaveOverACutShortFileKeepsItAsBak) {
    Rig rig;
    const std::vector<uint8_t> cut = CutShortFile();
    rig.files.files[rig.path] = cut;
    auto ctx = rig.Context();
    ASSERT_EQ(loadActiveProfile(ctx, true), LoadOutcome::ReadFile);
    EXPECT_EQ(rig.profile.MacroCount(), 0) << "the cut record is not invented";

    // Keeping the original fails: nothing is written over it.
    rig.files.failAt = MemoryFileSystem::Step::Copy;
    EXPECT_FALSE(applyEditingProfile(ctx));
    EXPECT_EQ(rig.files.files.at(rig.path), cut);
    EXPECT_EQ(rig.files.files.count(rig.path + u".bak"), 0u);

    rig.files.failAt = MemoryFileSystem::Step::None;
    ASSERT_TRUE(applyEditingProfile(ctx));
    EXPECT_EQ(rig.files.files.at(rig.path + u".bak"), cut);
    EXPECT_EQ(rig.files.files.at(rig.path).size(), 16448u + 2);

    // The saved file is whole: later saves leave the backup alone.
    rig.files.files[rig.path + u".bak"] = {1};
    setBinding(rig.profile, 0x20, BindingKind::Blocked, 0, u"");
    ASSERT_TRUE(applyEditingProfile(ctx));
    EXPECT_EQ(rig.files.files.at(rig.path + u".bak"), std::vector<uint8_t>{1});
}

TEST(ProfileLimits, ReadingValidatorTakesFilesThatCannotBeUpdated) {
    MemoryFileSystem fs;
    SilentPrompts prompts;
    fs.files[u"ro"] = DefaultFileBytes();
    fs.readOnly.insert(u"ro");
    fs.files[u"locked"] = DefaultFileBytes();
    fs.unreadable.insert(u"locked");
    struct {
        const char16_t* path;
        OpenMode mode;
        int result;
        ProfileCheck why;
    } cases[] = {
        {u"ro", OpenMode::ForUpdate, -2, ProfileCheck::CannotOpen}, // the client's meaning stays
        {u"ro", OpenMode::ForReading, 1, ProfileCheck::Valid},
        {u"locked", OpenMode::ForReading, -2, ProfileCheck::CannotRead},
    };
    for (const auto& c : cases) {
        ProfileCheck why{};
        ValidatedBytes bytes;
        EXPECT_EQ(validateProfileFile(fs, prompts, c.path, &why, &bytes, c.mode), c.result);
        EXPECT_EQ(why, c.why);
    }
}

} // namespace
} // namespace tw3
