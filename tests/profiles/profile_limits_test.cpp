// What one profile file can carry: files that may only be read.
#include <gtest/gtest.h>

#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

using test::DefaultFileBytes;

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
