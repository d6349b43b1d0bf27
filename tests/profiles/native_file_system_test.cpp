// The platform's own file system behind the port: POSIX on the host, Win32 under Wine.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include "common/win32/winapi.h"
#endif

#include <filesystem>
#include <fstream>
#include <random>

#include "client/profiles/native_stores.h"
#include "client/profiles/profile_store.h"

namespace tw3 {
namespace {

namespace fs = std::filesystem;

class NativeFiles : public testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("tw3-profiles-" + std::to_string(rd()) + "-宏");
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Path P(const char* name) const { return (dir_ / name).u16string(); }
    std::vector<uint8_t> Bytes(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    size_t Entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

TEST_F(NativeFiles, AtomicWriteReplacesTheFileAndLeavesNothingElse) {
    FileSystem& files = NativeFileSystem();
    const std::vector<uint8_t> first(70000, 0x11), second = {1, 2, 3};
    ASSERT_TRUE(WriteFileAtomically(files, P("a.tw3"), first.data(), first.size()));
    EXPECT_EQ(Bytes("a.tw3"), first);
    ASSERT_TRUE(WriteFileAtomically(files, P("a.tw3"), second.data(), second.size()));
    EXPECT_EQ(Bytes("a.tw3"), second);
    EXPECT_EQ(Entries(), 1u);

    EXPECT_TRUE(files.Exists(P("a.tw3")));
    EXPECT_FALSE(files.Exists(P("b.tw3")));
    auto reader = files.OpenForUpdate(P("a.tw3"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Size(), 3u);
    uint8_t buffer[8] = {};
    EXPECT_EQ(reader->Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(buffer[2], 3);
    reader.reset();
    EXPECT_EQ(files.OpenForUpdate(P("b.tw3")), nullptr);
    EXPECT_EQ(files.OpenForUpdate((dir_).u16string()), nullptr) << "a folder is not a file";

    ASSERT_TRUE(files.Copy(P("a.tw3"), P("a.tw3.bak")));
    EXPECT_EQ(Bytes("a.tw3.bak"), second);
    EXPECT_TRUE(files.Remove(P("a.tw3.bak")));
}

TEST_F(NativeFiles, WriteIntoAMissingFolderFailsAndTouchesNothing) {
    const std::vector<uint8_t> data = {9};
    EXPECT_FALSE(WriteFileAtomically(NativeFileSystem(), P("no-such-folder/x.tw3"), data.data(), data.size()));
    EXPECT_EQ(Entries(), 0u);
}

#if defined(_WIN32)
TEST_F(NativeFiles, FileHeldOpenByAnotherProgramIsNotReplaced) {
    const std::vector<uint8_t> old = {1, 2, 3}, fresh = {4, 5};
    ASSERT_TRUE(WriteFileAtomically(NativeFileSystem(), P("held.tw3"), old.data(), old.size()));
    // Another program has it open without letting it be deleted or renamed over.
    HANDLE h = CreateFileW((dir_ / "held.tw3").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFileAtomically(NativeFileSystem(), P("held.tw3"), fresh.data(), fresh.size()));
    CloseHandle(h);
    EXPECT_EQ(Bytes("held.tw3"), old);
    EXPECT_EQ(Entries(), 1u) << "the temporary file is removed";
}
#endif

TEST_F(NativeFiles, DefaultProfileRoundTripsThroughTheDisk) {
    FileSystem& files = NativeFileSystem();
    ASSERT_TRUE(writeDefaultProfile(files, P("d.tw3"), 0));
    SilentPrompts prompts;
    EXPECT_EQ(validateProfileFile(files, prompts, P("d.tw3")), 1);
    EditingProfile p;
    ASSERT_TRUE(readProfileFile(files, P("d.tw3"), p));
    EXPECT_EQ(p.Block()->bindings[265].keyCode, 0x2306);
    EXPECT_EQ(Bytes("d.tw3").size(), 16448u);
}

} // namespace
} // namespace tw3
