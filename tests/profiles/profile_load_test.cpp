// Loading the active profile and applying the edited one, with every file failure on the way.
#include <gtest/gtest.h>

#include "client/profiles/profile_messages.h"
#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

using test::DefaultFileBytes;
using test::FixChecksum;
using test::Rig;

std::string StepName(MemoryFileSystem::Step step) {
    static const char* const kNames[] = {"None", "Create", "Write", "Flush", "Close", "Replace", "Copy"};
    return kNames[static_cast<int>(step)];
}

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
    EXPECT_EQ(rig.engine.lastBindings[0x1E].kind, 1);
    EXPECT_EQ(rig.window.refreshes, 1);
    EXPECT_EQ(rig.window.dirty, std::vector<bool>{false});
    EXPECT_TRUE(rig.prompts.messages.empty());
    EXPECT_EQ(rig.files.files.size(), 1u);

    // At start-up the window marks itself clean.
    EXPECT_EQ(loadActiveProfile(ctx, true), LoadOutcome::ReadFile);
    EXPECT_EQ(rig.window.dirty.size(), 1u);
}

TEST(LoadActiveProfile, MissingFileIsCreatedAfterTheMessage) {
    Rig rig;
    auto ctx = rig.Context();
    EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::ReplacedFile);
    EXPECT_EQ(rig.prompts.messages, std::vector<std::u16string>{msg::kProfileMissing});
    ASSERT_EQ(rig.files.files.count(rig.path), 1u);
    EXPECT_EQ(rig.files.files.at(rig.path), DefaultFileBytes(1));
    EXPECT_EQ(rig.files.files.count(rig.path + u".bak"), 0u) << "nothing to keep";
    EXPECT_EQ(rig.engine.applied, 1);
}

TEST(LoadActiveProfile, DamagedOrSmallFileIsKeptAsBakBeforeItIsReplaced) {
    std::vector<uint8_t> damaged = FileWithBlockedKey();
    damaged[3] = 7;
    const std::vector<uint8_t> small(100, 0x5A);
    for (const auto& [old, messages] : {std::pair{damaged, 1u}, std::pair{small, 0u}}) {
        Rig rig;
        rig.files.files[rig.path] = old;
        rig.files.files[rig.path + u".bak"] = {1, 2, 3}; // an older backup gives way
        auto ctx = rig.Context();
        EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::ReplacedFile);
        EXPECT_EQ(rig.prompts.messages.size(), messages);
        EXPECT_EQ(rig.files.files.at(rig.path + u".bak"), old);
        EXPECT_EQ(rig.files.files.at(rig.path), DefaultFileBytes(1));
        EXPECT_EQ(rig.profile.Block()->header.replaced, 1);
    }
}

TEST(LoadActiveProfile, FileThatCannotBeOpenedIsLeftAloneAndTheDefaultUsed) {
    Rig rig;
    rig.files.files[rig.path] = FileWithBlockedKey();
    rig.files.readOnly.insert(rig.path);
    auto ctx = rig.Context();
    EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::DefaultInMemory);
    EXPECT_EQ(rig.files.files.at(rig.path), FileWithBlockedKey());
    EXPECT_EQ(rig.profile.Block()->bindings[0x1E].kind, 0);
    EXPECT_EQ(rig.settings.values.at(u"ACTIVE"), u"0") << "the registry still names the file";
    EXPECT_EQ(rig.engine.applied, 1);
}

// A damaged file stays on the disk, whole, whatever step of keeping or replacing it fails.
class LoadFailures : public testing::TestWithParam<MemoryFileSystem::Step> {};

TEST_P(LoadFailures, DamagedFileSurvivesAFailedReplacement) {
    Rig rig;
    std::vector<uint8_t> damaged = FileWithBlockedKey();
    damaged[31] ^= 0xFF;
    rig.files.files[rig.path] = damaged;
    rig.files.failAt = GetParam();
    auto ctx = rig.Context();
    EXPECT_EQ(loadActiveProfile(ctx, false), LoadOutcome::DefaultInMemory);
    EXPECT_EQ(rig.files.files.at(rig.path), damaged);
    for (const auto& [name, bytes] : rig.files.files) {
        EXPECT_TRUE(name == rig.path || name == rig.path + u".bak")
            << "left behind: " << std::string(name.begin(), name.end());
    }
    EXPECT_EQ(rig.profile.Block()->bindings[256].keyCode, 0x1302);
    EXPECT_EQ(rig.engine.applied, 1);
}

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
        EXPECT_EQ(applyEditingProfile(ctx), yes);
        EXPECT_EQ(rig.prompts.questions, std::vector<std::u16string>{msg::kStopPlayingQuestion});
        EXPECT_EQ(rig.engine.stops, yes ? 1 : 0);
        EXPECT_EQ(rig.engine.applied, yes ? 1 : 0);
        EXPECT_EQ(rig.files.files.at(rig.path) != DefaultFileBytes(), yes);
    }
}

class SaveFailures : public testing::TestWithParam<MemoryFileSystem::Step> {};

TEST_P(SaveFailures, FailedSaveKeepsTheOldFileAndTheProfileDirty) {
    Rig rig;
    rig.files.files[rig.path] = FileWithBlockedKey();
    auto ctx = rig.Context();
    loadActiveProfile(ctx, true);
    setBinding(rig.profile, 0x1E, BindingKind::Default, 0, u"");
    rig.files.failAt = GetParam();
    EXPECT_FALSE(applyEditingProfile(ctx));
    EXPECT_EQ(rig.files.files.at(rig.path), FileWithBlockedKey());
    EXPECT_EQ(rig.files.files.size(), 1u) << "the temporary file is removed";
    EXPECT_TRUE(rig.window.dirty.empty()) << "Apply stays enabled for another try";
    EXPECT_EQ(rig.engine.applied, 2);
    EXPECT_EQ(rig.engine.lastBindings[0x1E].kind, 0) << "the keys work as edited";
}

INSTANTIATE_TEST_SUITE_P(Profile, SaveFailures,
                         testing::Values(MemoryFileSystem::Step::Create, MemoryFileSystem::Step::Write,
                                         MemoryFileSystem::Step::Flush, MemoryFileSystem::Step::Close,
                                         MemoryFileSystem::Step::Replace),
                         [](const auto& info) { return StepName(info.param); });

} // namespace
} // namespace tw3
