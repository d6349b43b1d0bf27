// Loading the active profile and applying the edited one, with every file failure on the way.
#include <gtest/gtest.h>

#include "client/profiles/profile_messages.h"
#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

using test::DefaultFileBytes;
using test::FixChecksum;
using test::Rig;

// Runs loading and applying against an in-memory file system that can be told to fail at one
// chosen step. A load ends with a profile in the engine, read from the file or taken from the
// default, and a damaged file is copied to .bak before it is replaced. Applying gives the edited
// keys to the engine even when saving fails, but the window is marked clean only after success.
// The step's number indexes the name table, so both must keep the same order; the names label the
// parameterized tests.
std::string StepName(MemoryFileSystem::Step step) {
    static const char* const kNames[] = {"None", "Create", "Write", "Flush", "Close", "Replace", "Copy"};
    return kNames[static_cast<int>(step)];
}

// Differs from the default in one binding, 0x1E, which is of kind 1 here and 0 in the default.
// That one value tells whether a test ended up with the file or with the default.
std::vector<uint8_t> FileWithBlockedKey() {
    std::vector<uint8_t> b = DefaultFileBytes();
    test::PutBinding(b, 0x1E, 1, 0);
    return b;
}

TEST(LoadActiveProfile, ReadsAValidFileAndHandsItToTheEngine) {
    Rig rig;
    rig.files.files[rig.path] = FileWithBlockedKey();
    setBinding(rig.profile, 0x20, BindingKind::Blocked, 0, u""); // unsaved edit, discarded
    auto ctx = rig.Context();
    EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::ReadFile);
    EXPECT_EQ(rig.profile.Block()->bindings[0x1E].kind, 1);
    EXPECT_EQ(rig.profile.Block()->bindings[0x20].kind, 0);
    EXPECT_EQ(rig.engine.applied, 1);
    // The engine keeps its own record of the bindings, so this shows that the loaded values
    // reached it and not just the profile being edited.
    EXPECT_EQ(rig.engine.lastBindings[0x1E].kind, 1);
    EXPECT_EQ(rig.window.refreshes, 1);
    EXPECT_EQ(rig.window.dirty, std::vector<bool>{false});
    EXPECT_TRUE(rig.prompts.messages.empty());
    // A clean load leaves no backup and no temporary file behind.
    EXPECT_EQ(rig.files.files.size(), 1u);

    // At start-up the window marks itself clean.
    EXPECT_EQ(loadActiveProfile(ctx, true), LoadOutcome::ReadFile);
    // The count stays at 1 from the first load: with true as the second argument, loading does not
    // touch the dirty mark.
    EXPECT_EQ(rig.window.dirty.size(), 1u);
}

TEST(LoadActiveProfile, MissingFileIsCreatedAfterTheMessage) {
    Rig rig;
    auto ctx = rig.Context();
    EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::ReplacedFile);
    EXPECT_EQ(rig.prompts.messages, std::vector<std::u16string>{msg::kProfileMissing});
    ASSERT_EQ(rig.files.files.count(rig.path), 1u);
    // The argument 1 sets the replaced flag in the expected bytes, which marks a file the program
    // wrote itself in place of a missing or damaged one.
    EXPECT_EQ(rig.files.files.at(rig.path), DefaultFileBytes(1));
    EXPECT_EQ(rig.files.files.count(rig.path + u".bak"), 0u) << "nothing to keep";
    EXPECT_EQ(rig.engine.applied, 1);
}

// A damaged file is kept before it is replaced, beside the backups kept before: NAME.bak,
// NAME.2.bak, NAME.3.bak; when all are taken the newest gives way, so the older ones stay.
TEST(LoadActiveProfile, DamagedOrSmallFileIsKeptBesideEarlierBackups) {
    std::vector<uint8_t> damaged = FileWithBlockedKey();
    damaged[3] = 7;
    const std::vector<uint8_t> small(100, 0x5A);
    for (const auto& [old, messages] : {std::pair{damaged, 1u}, std::pair{small, 0u}}) {
        Rig rig;
        rig.files.files[rig.path] = old;
        rig.files.files[rig.path + u".bak"] = {1, 2, 3}; // kept from an earlier damage
        auto ctx = rig.Context();
        EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::ReplacedFile);
        EXPECT_EQ(rig.prompts.messages.size(), messages);
        EXPECT_EQ(rig.files.files.at(rig.path + u".bak"), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(rig.files.files.at(rig.path + u".2.bak"), old);
        EXPECT_EQ(rig.files.files.at(rig.path), DefaultFileBytes(1));
        EXPECT_EQ(rig.profile.Block()->header.replaced, 1);
        for (uint8_t later = 1; later <= 3; ++later) {
            rig.files.files[rig.path] = std::vector<uint8_t>(100, later);
            EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::ReplacedFile);
        }
        EXPECT_EQ(rig.files.files.at(rig.path + u".bak"), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(rig.files.files.at(rig.path + u".2.bak"), old);
        EXPECT_EQ(rig.files.files.at(rig.path + u".3.bak"), std::vector<uint8_t>(100, 3));
        EXPECT_EQ(rig.files.files.size(), 4u) << "at most three backups";
    }
}

// A file larger than any profile the suite writes (here a sparse file of 4.5 GiB) is moved
// aside, not copied: a copy would take long and might fill the disk.
TEST(LoadActiveProfile, AFileLargerThanAnyProfileIsMovedAsideNotCopied) {
    Rig rig;
    const std::vector<uint8_t> head(20000, 0x33);
    rig.files.files[rig.path] = head;
    rig.files.apparentSizes[rig.path] = 9ull << 29;
    rig.files.failAt = MemoryFileSystem::Step::Copy;
    auto ctx = rig.Context();
    EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::ReplacedFile);
    EXPECT_EQ(rig.files.files.at(rig.path + u".bak"), head);
    EXPECT_EQ(rig.files.files.at(rig.path), DefaultFileBytes(1));
}

// A file that could not be read (another program holds it open without sharing, or it is read
// only) is never written over unkept: the message says so, and the first save keeps it first.
TEST(LoadActiveProfile, AFileThatCouldNotBeReadIsKeptBeforeTheFirstSaveOverIt) {
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "held open" : "read only");
        Rig rig;
        rig.files.files[rig.path] = FileWithBlockedKey();
        (locked ? rig.files.unreadable : rig.files.readOnly).insert(rig.path);
        auto ctx = rig.Context();
        EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::DefaultInMemory);
        EXPECT_EQ(rig.prompts.messages, std::vector<std::u16string>{msg::kProfileUnreadablePrefix + rig.path});
        EXPECT_EQ(rig.files.files.at(rig.path), FileWithBlockedKey());
        EXPECT_EQ(rig.profile.Block()->bindings[0x1E].kind, 0);
        EXPECT_EQ(rig.settings.values.at(u"ACTIVE"), u"0") << "the registry still names the file";
        setBinding(rig.profile, 0x20, BindingKind::Blocked, 0, u"");

        // Still held: it cannot be kept, so it is not written over, and the user is told.
        rig.prompts.messages.clear();
        if (locked) {
            EXPECT_FALSE(applyEditingProfile(ctx));
            EXPECT_EQ(rig.files.files.at(rig.path), FileWithBlockedKey());
            ASSERT_EQ(rig.prompts.messages.size(), 1u);
            EXPECT_EQ(rig.prompts.messages[0].rfind(msg::kSaveFailedPrefix + rig.path, 0), 0u);
        }
        rig.files.unreadable.clear();
        rig.files.readOnly.clear();
        ASSERT_TRUE(applyEditingProfile(ctx));
        EXPECT_EQ(rig.files.files.at(rig.path + u".bak"), FileWithBlockedKey());
        EXPECT_EQ(rig.files.files.at(rig.path)[64 + 8 * 0x20], 1);
        // Kept once: later saves write over what the client itself saved.
        setBinding(rig.profile, 0x21, BindingKind::Blocked, 0, u"");
        ASSERT_TRUE(applyEditingProfile(ctx));
        EXPECT_EQ(rig.files.files.count(rig.path + u".2.bak"), 0u);
        EXPECT_EQ(rig.prompts.messages.size(), locked ? 1u : 0u);
    }
}

// A damaged file stays on the disk, whole, whatever step of keeping or replacing it fails.
class LoadFailures : public testing::TestWithParam<MemoryFileSystem::Step> {};

TEST_P(LoadFailures, DamagedFileSurvivesAFailedReplacement) {
    Rig rig;
    std::vector<uint8_t> damaged = FileWithBlockedKey();
    // Flipping the bits of one header byte is sure to change it, whatever it held.
    damaged[31] ^= 0xFF;
    rig.files.files[rig.path] = damaged;
    rig.files.failAt = GetParam();
    auto ctx = rig.Context();
    EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::DefaultInMemory);
    EXPECT_EQ(rig.files.files.at(rig.path), damaged);
    // A .bak may or may not exist, depending on whether the copy was the step that failed. Any
    // other name would be a temporary file that was not removed.
    for (const auto& [name, bytes] : rig.files.files) {
        EXPECT_TRUE(name == rig.path || name == rig.path + u".bak")
            << "left behind: " << std::string(name.begin(), name.end());
    }
    // The default has this key code at binding 256, so the check tells a real default from a
    // profile that was merely cleared.
    EXPECT_EQ(rig.profile.Block()->bindings[256].keyCode, 0x1302);
    EXPECT_EQ(rig.engine.applied, 1);
}

// Copy is the step that keeps the old file, and the other five write the new one and put it in
// place. None is left out because nothing would fail.
INSTANTIATE_TEST_SUITE_P(Profile, LoadFailures,
                         testing::Values(MemoryFileSystem::Step::Copy, MemoryFileSystem::Step::Create,
                                         MemoryFileSystem::Step::Write, MemoryFileSystem::Step::Flush,
                                         MemoryFileSystem::Step::Close, MemoryFileSystem::Step::Replace),
                         [](const auto& info) { return StepName(info.param); });

TEST(LoadActiveProfile, PlayingMacroIsStoppedWithAMessage) {
    Rig rig;
    rig.settings.values[u"ACTIVE"] = u"-1";
    rig.engine.playing = true;
    auto ctx = rig.Context();
    EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::DefaultInMemory);
    EXPECT_EQ(rig.engine.stops, 1);
    // Loading tells the user and stops the macro without asking, unlike applying, which asks first
    // and can be refused.
    EXPECT_EQ(rig.prompts.messages, std::vector<std::u16string>{msg::kSwitchStopsMacros});
    EXPECT_TRUE(rig.files.files.empty());
}

TEST(ApplyEditingProfile, SavesTheActiveFileAndRebuildsTheRuntimeCopy) {
    Rig rig;
    rig.files.files[rig.path] = DefaultFileBytes(1);
    auto ctx = rig.Context();
    loadActiveProfile(ctx, true);
    setBinding(rig.profile, 0x20, BindingKind::RunProgram, 0, u"c");
    setBinding(rig.profile, 0x10, BindingKind::TypeText, 0, u"hi");
    EXPECT_TRUE(applyEditingProfile(ctx));
    const auto& b = rig.files.files.at(rig.path);
    EXPECT_EQ(b.size(), 16448u + 10);
    EXPECT_EQ(b[30], 0) << "an edited profile is saved with replaced flag 0";
    EXPECT_EQ(rig.engine.applied, 2);
    // The engine copies the texts as the file holds them, at the same offsets.
    EXPECT_EQ(rig.engine.lastPool, std::vector<uint8_t>(b.begin() + 16448, b.end()));
    EXPECT_EQ(rig.engine.lastBindings[0x10].payload, 0u);
    EXPECT_EQ(rig.engine.lastBindings[0x20].payload, 6u);
    EXPECT_EQ(rig.window.dirty.back(), false);
}

TEST(ApplyEditingProfile, BuiltInOrMissingFileWritesNothing) {
    for (const char16_t* active : {u"-1", u"0"}) {
        Rig rig;
        rig.settings.values[u"ACTIVE"] = active;
        auto ctx = rig.Context();
        resetToDefaultProfile(rig.profile);
        // Having no file to write counts as success: the keys still reach the engine and the
        // window becomes clean. A missing file is not created here, as it would be when loading.
        EXPECT_TRUE(applyEditingProfile(ctx));
        EXPECT_TRUE(rig.files.files.empty());
        EXPECT_EQ(rig.engine.applied, 1);
        EXPECT_EQ(rig.window.dirty, std::vector<bool>{false});
    }
}

TEST(ApplyEditingProfile, PlayingMacroAsksFirst) {
    for (bool yes : {false, true}) {
        Rig rig;
        rig.files.files[rig.path] = DefaultFileBytes();
        resetToDefaultProfile(rig.profile);
        setBinding(rig.profile, 0x10, BindingKind::Blocked, 0, u"");
        rig.engine.playing = true;
        rig.prompts.answer = yes;
        auto ctx = rig.Context();
        // A no ends the call before anything happens: the macro plays on, the engine keeps its
        // keys, the file is unchanged and the result is false.
        EXPECT_EQ(applyEditingProfile(ctx), yes);
        EXPECT_EQ(rig.prompts.questions, std::vector<std::u16string>{msg::kStopPlayingQuestion});
        EXPECT_EQ(rig.engine.stops, yes ? 1 : 0);
        EXPECT_EQ(rig.engine.applied, yes ? 1 : 0);
        EXPECT_EQ(rig.files.files.at(rig.path) != DefaultFileBytes(), yes);
    }
}

// The rig's file blocks A; it is loaded, and A's binding is edited back to the default.
void LoadAndEditBlockedKey(Rig& rig, ProfileContext& ctx) {
    rig.files.files[rig.path] = FileWithBlockedKey();
    loadActiveProfile(ctx, true);
    setBinding(rig.profile, 0x1E, BindingKind::Default, 0, u"");
}

class SaveFailures : public testing::TestWithParam<MemoryFileSystem::Step> {};

TEST_P(SaveFailures, FailedSaveKeepsTheOldFileAndTheProfileDirty) {
    Rig rig;
    auto ctx = rig.Context();
    LoadAndEditBlockedKey(rig, ctx);
    rig.files.failAt = GetParam();
    EXPECT_FALSE(applyEditingProfile(ctx));
    EXPECT_EQ(rig.files.files.at(rig.path), FileWithBlockedKey());
    EXPECT_EQ(rig.files.files.size(), 1u) << "the temporary file is removed";
    ASSERT_EQ(rig.prompts.messages.size(), 1u) << "the user is told, with the path and why";
    EXPECT_EQ(rig.prompts.messages[0].rfind(msg::kSaveFailedPrefix + rig.path + u"\n  ", 0), 0u);
    EXPECT_GT(rig.prompts.messages[0].size(), std::u16string(msg::kSaveFailedPrefix).size() + rig.path.size() + 3);
    EXPECT_TRUE(rig.window.dirty.empty()) << "Apply stays enabled for another try";
    EXPECT_EQ(rig.engine.applied, 2);
    EXPECT_EQ(rig.engine.lastBindings[0x1E].kind, 0) << "the keys work as edited";
}

INSTANTIATE_TEST_SUITE_P(Profile, SaveFailures,
                         testing::Values(MemoryFileSystem::Step::Write, MemoryFileSystem::Step::Flush,
                                         MemoryFileSystem::Step::Close, MemoryFileSystem::Step::Replace),
                         [](const auto& info) { return StepName(info.param); });

// A sync client or a scanner holds the new file for a moment: the replace is tried again for up
// to a second before the save fails, and the message then says who is in the way (or that the
// disk is full, or access denied).
TEST(ApplyEditingProfile, AFileHeldForAMomentIsReplacedOnceFreeAndTheUserIsToldWhy) {
    struct {
        const char* name;
        int held;
        MemoryFileSystem::Step step;
        FileError error;
        bool saved;
        const char16_t* reason;
    } cases[] = {
        {"held for a moment", 3, MemoryFileSystem::Step::None, FileError::Unknown, true, nullptr},
        {"held for good", 1000, MemoryFileSystem::Step::None, FileError::Unknown, false, msg::kSaveReasonInUse},
        {"disk full", 0, MemoryFileSystem::Step::Write, FileError::DiskFull, false, msg::kSaveReasonDiskFull},
        {"access denied", 0, MemoryFileSystem::Step::Replace, FileError::AccessDenied, false,
         msg::kSaveReasonAccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto ctx = rig.Context();
        LoadAndEditBlockedKey(rig, ctx);
        rig.files.heldReplaces = c.held;
        rig.files.failAt = c.step;
        rig.files.failWith = c.error;
        EXPECT_EQ(applyEditingProfile(ctx), c.saved);
        EXPECT_EQ(rig.files.files.at(rig.path) != FileWithBlockedKey(), c.saved);
        EXPECT_LT(rig.files.paused, 1000u) << "a save gives up within a second";
        EXPECT_EQ(rig.files.paused > 0, c.held > 0 || c.error == FileError::AccessDenied)
            << "only a file another program may hold is waited for";
        if (c.saved) {
            EXPECT_TRUE(rig.prompts.messages.empty());
        } else {
            ASSERT_EQ(rig.prompts.messages.size(), 1u);
            const std::u16string& text = rig.prompts.messages[0];
            EXPECT_EQ(text.rfind(msg::kSaveFailedPrefix + rig.path, 0), 0u);
            EXPECT_NE(text.find(c.reason), std::u16string::npos);
        }
    }
}

// A profile the user may write, in a folder where no new file can be created (so no temporary
// file beside it): the save keeps a copy of the old file in the user's application-data folder
// and rewrites the file in place. Only when that fails too is the user told, with path and why.
TEST(ApplyEditingProfile, AFolderThatTakesNoNewFileGetsTheFileRewrittenInPlace) {
    const Path kept = u"C:\\appdata\\Tenwick3x_HB2700LX\\a.tw3.bak";
    struct {
        const char* name;
        bool backupFolder, rewritable, saved;
    } cases[] = {
        {"rewritten", true, true, true},
        {"no application-data folder", false, true, false},
        {"file refuses the rewrite", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto ctx = rig.Context();
        LoadAndEditBlockedKey(rig, ctx);
        rig.files.failAt = MemoryFileSystem::Step::Create;
        if (!c.backupFolder) rig.files.backupFolder.reset();
        if (!c.rewritable) rig.files.readOnly.insert(rig.path);
        EXPECT_EQ(applyEditingProfile(ctx), c.saved);
        EXPECT_EQ(rig.files.files.at(rig.path) == DefaultFileBytes(), c.saved);
        if (c.backupFolder) {
            EXPECT_EQ(rig.files.files.at(kept), FileWithBlockedKey()) << "kept before the rewrite";
        }
        EXPECT_EQ(rig.prompts.messages.size(), c.saved ? 0u : 1u);
        if (!c.saved) {
            EXPECT_EQ(rig.prompts.messages[0].rfind(msg::kSaveFailedPrefix + rig.path + u"\n  ", 0), 0u);
        }
        EXPECT_EQ(rig.window.dirty.empty(), !c.saved);
    }
}

} // namespace
} // namespace tw3
