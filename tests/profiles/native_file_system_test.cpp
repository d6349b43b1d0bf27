// The platform's own file system behind the port: POSIX on the host, Win32 under Wine.
#include <gtest/gtest.h>

#include <thread>

#if defined(_WIN32)
#include "common/win32/winapi.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "client/profiles/native_stores.h"
#include "client/profiles/profile_store.h"

namespace tw3 {
namespace {

namespace fs = std::filesystem;

// Runs the platform's file system port against real files in a temporary folder that SetUp makes
// fresh and TearDown deletes. Tests write, open and copy through NativeFileSystem() and then look
// at the disk with the standard library, so that a fault in the port's writer cannot be hidden by
// the same fault in its reader. The count of folder entries shows whether a temporary file stayed
// behind. Some tests go on to the profile functions, to see how their result codes follow from
// what the real file system refuses.
class NativeFiles : public testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // The random number keeps runs side by side out of each other's folder, and the non-ASCII
        // character at the end makes every P() path depend on a correct conversion from UTF-16.
        dir_ = fs::temp_directory_path() / ("tw3-profiles-" + std::to_string(rd()) + "-宏");
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code form reports a failed removal instead of throwing, so a folder that
        // cannot be deleted does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Path P(const char* name) const { return (dir_ / name).u16string(); }
    // A file that cannot be opened gives an empty vector, the same as an empty file.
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
    // The second content is far shorter than the first: had the file been overwritten in place
    // without being cut, 69997 old bytes would follow the three new ones.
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
    // Asking for 8 bytes of a 3-byte file gives the count really read, not a failure.
    EXPECT_EQ(reader->Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(buffer[2], 3);
    reader.reset();
    EXPECT_EQ(files.OpenForUpdate(P("b.tw3")), nullptr);
    EXPECT_EQ(files.OpenForUpdate((dir_).u16string()), nullptr) << "a folder is not a file";

    ASSERT_TRUE(files.Copy(P("a.tw3"), P("a.tw3.bak")));
    EXPECT_EQ(Bytes("a.tw3.bak"), second);
    EXPECT_TRUE(files.Remove(P("a.tw3.bak")));
}

// The save's way in a folder that takes no new file: the existing file is emptied and written
// from its start; a missing file or a folder is refused. The application-data folder exists.
TEST_F(NativeFiles, RewriteInPlaceTakesOnlyAnExistingFile) {
    FileSystem& files = NativeFileSystem();
    const std::vector<uint8_t> old(5000, 0x22), fresh = {7, 8};
    ASSERT_TRUE(WriteFileAtomically(files, P("a.tw3"), old.data(), old.size()));
    std::unique_ptr<FileWriter> writer = files.OpenForRewrite(P("a.tw3"));
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(writer->Write(fresh.data(), fresh.size()));
    EXPECT_TRUE(writer->Flush());
    EXPECT_TRUE(writer->Close());
    writer.reset();
    EXPECT_EQ(Bytes("a.tw3"), fresh);
    EXPECT_EQ(files.OpenForRewrite(P("b.tw3")), nullptr);
    EXPECT_FALSE(files.Exists(P("b.tw3"))) << "nothing is created";
    EXPECT_EQ(files.OpenForRewrite(dir_.u16string()), nullptr) << "a folder is not a file";
    const std::optional<Path> backups = files.BackupFolder();
    ASSERT_TRUE(backups.has_value());
    EXPECT_TRUE(fs::is_directory(fs::path(*backups)));
#if !defined(_WIN32)
    // A fresh account has no ~/.local yet: every level of the folder is made.
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    const char* was = std::getenv("HOME");
    const std::string saved = was ? was : "";
    ::setenv("HOME", home.c_str(), 1);
    const std::optional<Path> freshHome = files.BackupFolder();
    was ? ::setenv("HOME", saved.c_str(), 1) : ::unsetenv("HOME");
    ASSERT_TRUE(freshHome.has_value());
    EXPECT_TRUE(fs::is_directory(home / ".local" / "share" / "Tenwick3x_HB2700LX"));
#endif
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
    SaveFailure failure = SaveFailure::None;
    FileError error = FileError::Unknown;
    EXPECT_FALSE(WriteFileAtomically(NativeFileSystem(), P("held.tw3"), fresh.data(), fresh.size(), &failure, &error));
    EXPECT_EQ(failure, SaveFailure::Replace);
    EXPECT_TRUE(error == FileError::InUse || error == FileError::AccessDenied) << "the user is told who is in the way";
    CloseHandle(h);
    EXPECT_EQ(Bytes("held.tw3"), old);
    EXPECT_EQ(Entries(), 1u) << "the temporary file is removed";
}

// A scanner that lets go within the save's second: the save goes through.
TEST_F(NativeFiles, FileHeldForAMomentIsReplacedOnceLetGo) {
    const std::vector<uint8_t> old = {1, 2, 3}, fresh = {4, 5};
    ASSERT_TRUE(WriteFileAtomically(NativeFileSystem(), P("brief.tw3"), old.data(), old.size()));
    HANDLE h = CreateFileW((dir_ / "brief.tw3").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::thread scanner([h] {
        Sleep(150);
        CloseHandle(h);
    });
    EXPECT_TRUE(WriteFileAtomically(NativeFileSystem(), P("brief.tw3"), fresh.data(), fresh.size()));
    scanner.join();
    EXPECT_EQ(Bytes("brief.tw3"), fresh);
}
#endif

uint32_t ThisProcess() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<uint32_t>(getpid());
#endif
}

TEST_F(NativeFiles, SaveRemovesTheTemporaryFilesOfWritersThatNoLongerRun) {
    // No system hands out this id: Linux's ids stay below 2^22, Windows' are multiples of 4.
    const std::string dead = "x.tw3.~2147483645-0";
    // The number after the tilde is the writer's process id. This process is running, so its
    // leftover must stay. The write below must not pick this same name for its own temporary file,
    // or the leftover would be renamed away.
    const std::string mine = "x.tw3.~" + std::to_string(ThisProcess()) + "-4000000000";
    for (const std::string& name : {dead, mine}) std::ofstream(dir_ / name) << "left";
    const std::vector<uint8_t> data = {1, 2};
    ASSERT_TRUE(WriteFileAtomically(NativeFileSystem(), P("x.tw3"), data.data(), data.size()));
    EXPECT_FALSE(fs::exists(dir_ / dead));
    EXPECT_TRUE(fs::exists(dir_ / mine));
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(NativeFiles, ReadOnlyFileIsReadButNotTakenForUpdate) {
    FileSystem& files = NativeFileSystem();
    ASSERT_TRUE(writeDefaultProfile(files, P("ro.tw3"), 0));
    const auto path = dir_ / "ro.tw3";
#if defined(_WIN32)
    ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Tries the file for writing outside the port, to learn whether the read-only mark holds this
    // user back at all; the result expected further down depends on it.
    const bool writable = h != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(h);
#else
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const int fd = ::open(path.c_str(), O_WRONLY);
    const bool writable = fd >= 0;
    if (writable) ::close(fd);
#endif
    SilentPrompts prompts;
    // Reading needs no write access, so ForReading accepts the file. The call after it leaves the
    // mode out and gets -2 when the file cannot be written.
    EXPECT_EQ(validateProfileFile(files, prompts, P("ro.tw3"), nullptr, nullptr, OpenMode::ForReading), 1);
    // Root may write any file (under Wine too): the client's check then has nothing to refuse.
    EXPECT_EQ(validateProfileFile(files, prompts, P("ro.tw3")), writable ? 1 : -2);
#if defined(_WIN32)
    // Windows can refuse to delete a file marked read-only, which would leave the folder behind.
    // On POSIX deletion goes by the folder's permissions, so nothing has to be put back there.
    SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

#if !defined(_WIN32)
TEST_F(NativeFiles, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    // Opening a FIFO for reading waits for a writer for ever unless it is refused first.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    FileSystem& files = NativeFileSystem();
    // A device such as /dev/zero has no end, so a reader that goes on until end of file would not
    // come back from it.
    for (const Path& path : {P("fifo"), dir_.u16string(), Path(u"/dev/zero")}) {
        EXPECT_EQ(files.OpenForReading(path), nullptr);
        EXPECT_EQ(files.OpenForUpdate(path), nullptr);
    }
    SilentPrompts prompts;
    ProfileCheck why{};
    EXPECT_EQ(validateProfileFile(files, prompts, P("fifo"), &why, nullptr, OpenMode::ForReading), -2);
    EXPECT_EQ(why, ProfileCheck::CannotRead);
    EXPECT_FALSE(files.Copy(P("fifo"), P("copy")));
}
#endif

TEST_F(NativeFiles, DefaultProfileRoundTripsThroughTheDisk) {
    FileSystem& files = NativeFileSystem();
    ASSERT_TRUE(writeDefaultProfile(files, P("d.tw3"), 0));
    SilentPrompts prompts;
    EXPECT_EQ(validateProfileFile(files, prompts, P("d.tw3")), 1);
    EditingProfile p;
    ASSERT_TRUE(readProfileFile(files, P("d.tw3"), p));
    // Binding 265 is the last one with a macro key code: 0x2302 + (265 - 261) = 0x2306. The size
    // checked next is 64 header bytes plus 2048 bindings of 8 bytes.
    EXPECT_EQ(p.Block()->bindings[265].keyCode, 0x2306);
    EXPECT_EQ(Bytes("d.tw3").size(), 16448u);
}

} // namespace
} // namespace tw3
