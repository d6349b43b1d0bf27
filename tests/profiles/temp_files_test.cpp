// Temporary files of writers that were stopped before their rename: named after the writer, and
// removed by the next save of the same target once that writer no longer runs.
#include <gtest/gtest.h>

#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

TEST(TempFiles, NamesCarryTheWriterAndOnlyOurOwnNamesAreRead) {
    EXPECT_EQ(TempFileName(u"C:\\p\\a.tw3", 4321, 7), u"C:\\p\\a.tw3.~4321-7");
    struct {
        const char16_t* name;
        std::optional<uint32_t> writer;
    } cases[] = {
        {u"a.tw3.~4321-7", 4321u},
        {u"a.tw3.~4294967295-0", 4294967295u},
        {u"a.tw3.~4294967296-0", std::nullopt}, // no process id
        {u"a.tw3.~12-", std::nullopt},
        {u"a.tw3.~-3", std::nullopt},
        {u"a.tw3.~12-3x", std::nullopt},
        {u"a.tw3.~+12-3", std::nullopt},
        {u"a.tw3.~ab12f0", std::nullopt}, // an older writer's name
        {u"a.tw3.bak", std::nullopt},
        {u"a.tw3", std::nullopt},
        {u"b.tw3.~12-3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TempFileWriter(u"a.tw3", c.name), c.writer) << std::u16string(c.name).size();
    }
}

TEST(TempFiles, SaveRemovesWhatStoppedWritersOfItsTargetLeft) {
    test::Rig rig;
    MemoryFileSystem& fs = rig.files;
    fs.files[rig.path] = test::DefaultFileBytes();
    fs.running = {40};
    const Path p = rig.path;
    const std::vector<Path> stale = {p + u".~31-0", p + u".~31-5", p + u".~99999-2"};
    const std::vector<Path> kept = {
        p + u".~40-0",          // its writer runs, and may be saving this very file
        p + u".~7-0",           // this process's own
        p + u".~31x",           // not a name of ours
        p + u".bak",            // a kept damaged file
        u"C:\\p\\b.tw3.~31-0",  // another target's
        u"C:\\p\\a.tw3x.~31-0", // a target whose name only begins the same
    };
    for (const Path& name : stale) fs.files[name] = std::vector<uint8_t>(5000, 1);
    for (const Path& name : kept) fs.files[name] = {2};

    resetToDefaultProfile(rig.profile);
    auto ctx = rig.Context();
    ASSERT_TRUE(applyEditingProfile(ctx));
    for (const Path& name : stale) EXPECT_EQ(fs.files.count(name), 0u) << std::string(name.begin(), name.end());
    for (const Path& name : kept) EXPECT_EQ(fs.files.count(name), 1u) << std::string(name.begin(), name.end());
    EXPECT_EQ(fs.files.size(), kept.size() + 1);

    // A default file written for a missing one is a save of that target too.
    fs.files[p + u".~31-9"] = {3};
    ASSERT_TRUE(writeDefaultProfile(fs, p, 1));
    EXPECT_EQ(fs.files.count(p + u".~31-9"), 0u);
}

} // namespace
} // namespace tw3
