// Instavel.exe as it ships, run in a folder of its own with a stand-in Crelink.dll (or the real
// one) and a stand-in devcon.exe that records how it was started.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/win32/test_files.h"

namespace {

std::wstring ExeFolder() { return tw3::test::ModuleFolder(); }
using tw3::test::Utf8;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A missing file gives an empty list, not an error, so a test can poll for a log that has yet to
// be created.
std::vector<std::string> Lines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::ifstream in(Utf8(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Empty text still creates the file, which is enough for the hold and release files, as only their
// existence counts.
void WriteText(const std::wstring& path, const std::string& text) {
    std::ofstream out(Utf8(path));
    out << text;
}

class Process {
public:
    // Starts program with the current folder set to elsewhere, to show it does not matter.
    Process(const std::wstring& program, const std::wstring& currentFolder) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        // The quotes keep a path with a blank together as one argument. The string must be
        // writable, because CreateProcessW may change the command line in place.
        std::wstring command = L"\"" + program + L"\"";
        started_ = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  currentFolder.c_str(), &si, &pi_);
        error_ = started_ ? 0 : GetLastError();
    }
    // Ends a program that is still running, so a failed ASSERT or a timeout does not leave it
    // behind holding files the next test replaces.
    ~Process() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool started() const { return started_; }
    DWORD error() const { return error_; }
    // The exit code, or -1 when it did not end within the time.
    long WaitExit(DWORD ms) {
        // A wait on the null handle of a program that never started fails and also gives -1, so
        // RunOnce can go on after its EXPECT.
        if (WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return static_cast<long>(code);
    }
    bool Running() { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

private:
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
    DWORD error_ = 0;
};

class InstavelTest : public ::testing::Test {
protected:
    // A fresh folder whose name has a blank, holding what the installer looks for beside itself.
    void SetUpFolder(bool realCrelink) {
        const std::wstring here = ExeFolder();
        dir = here + L"install run\\";
        CreateDirectoryW(dir.c_str(), nullptr);
        // The logs are opened for appending, so old ones would mix with the new run, and a
        // left-over hold file would stall devcon. Deleting a file that is not there fails
        // harmlessly.
        for (const wchar_t* name : {L"devcon_log.txt", L"devcon_hold.txt", L"devcon_release.txt", L"crelink_calls.txt",
                                    L"standin_count.txt", L"Crelink.dll"})
            DeleteFileW((dir + name).c_str());
        ASSERT_TRUE(CopyFileW((here + L"Instavel.exe").c_str(), (dir + L"Instavel.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((here + L"standin\\devcon.exe").c_str(), (dir + L"devcon.exe").c_str(), FALSE));
        const std::wstring crelink = realCrelink ? here + L"Crelink.dll" : here + L"standin\\Crelink.dll";
        ASSERT_TRUE(CopyFileW(crelink.c_str(), (dir + L"Crelink.dll").c_str(), FALSE));
    }

    std::string Dir() const { return Utf8(dir); }
    std::string DirNoSlash() const { return Utf8(dir.substr(0, dir.size() - 1)); }
    std::vector<std::string> ExpectedRuns() const {
        const std::string devcon = Dir() + "devcon.exe";
        return {"run " + devcon + " |install| |" + Dir() +
                    "OndraHid_0.inf| |{8FBC4165-480D-4230-B1DF-7B86F3E5A3CC}\\HID_DEVICE| cwd " + DirNoSlash(),
                "run " + devcon + " |update| |" + Dir() + "OndraMouFiltr_0.inf| |HID\\Vid_1bcf&Pid_05e3&Col02| cwd " +
                    DirNoSlash(),
                "run " + devcon + " |secure| |HID\\Vid_1bcf&Pid_05e3| cwd " + DirNoSlash()};
    }
    long RunOnce() {
        Process p(dir + L"Instavel.exe", ExeFolder());
        EXPECT_TRUE(p.started()) << "CreateProcess error " << p.error();
        return p.WaitExit(60000);
    }

    // Ends in a backslash, so file names are appended directly; DirNoSlash drops that last
    // character to match what GetCurrentDirectoryW reports.
    std::wstring dir;
};

TEST_F(InstavelTest, WithTheDeviceMissingBothCommandsRunInOrderInTheInstallersFolder) {
    SetUpFolder(false);
    WriteText(dir + L"standin_count.txt", "0");
    EXPECT_EQ(RunOnce(), 0);
    EXPECT_EQ(Lines(dir + L"crelink_calls.txt"), (std::vector<std::string>{"Init 0", "Count"}));
    EXPECT_EQ(Lines(dir + L"devcon_log.txt"), ExpectedRuns());
}

TEST_F(InstavelTest, WithTheDevicePresentNothingRuns) {
    SetUpFolder(false);
    WriteText(dir + L"standin_count.txt", "1");
    EXPECT_EQ(RunOnce(), 0);
    EXPECT_EQ(Lines(dir + L"crelink_calls.txt"), (std::vector<std::string>{"Init 0", "Count"}));
    EXPECT_FALSE(Exists(dir + L"devcon_log.txt"));
}

// Only devcon's log is compared, since the real library writes no crelink_calls.txt. The result
// depends on the machine having no such device.
TEST_F(InstavelTest, TheRealCrelinkFindsNoVirtualDeviceHereSoBothCommandsRun) {
    SetUpFolder(true);
    EXPECT_EQ(RunOnce(), 0);
    EXPECT_EQ(Lines(dir + L"devcon_log.txt"), ExpectedRuns());
}

TEST_F(InstavelTest, WithoutCrelinkNothingRuns) {
    SetUpFolder(false);
    // The program is started with ExeFolder as current folder, where the real Crelink.dll lies.
    // Loading that one would find no device and run devcon, so the missing log also shows it was
    // not picked up.
    ASSERT_TRUE(DeleteFileW((dir + L"Crelink.dll").c_str()));
    EXPECT_EQ(RunOnce(), 0);
    EXPECT_FALSE(Exists(dir + L"devcon_log.txt"));
}

TEST_F(InstavelTest, ASecondInstanceEndsAtOnceWhileTheFirstWaitsForDevcon) {
    SetUpFolder(false);
    WriteText(dir + L"standin_count.txt", "0");
    WriteText(dir + L"devcon_hold.txt", "");
    Process first(dir + L"Instavel.exe", ExeFolder());
    ASSERT_TRUE(first.started()) << first.error();
    // Waits up to 600 * 50 ms = 30 s for devcon's first line, which proves that the first instance
    // is now held inside its install command.
    for (int i = 0; i < 600 && Lines(dir + L"devcon_log.txt").empty(); ++i) Sleep(50);
    ASSERT_EQ(Lines(dir + L"devcon_log.txt"), (std::vector<std::string>{"waiting"}));

    Process second(dir + L"Instavel.exe", ExeFolder());
    ASSERT_TRUE(second.started()) << second.error();
    EXPECT_EQ(second.WaitExit(30000), 0);
    EXPECT_TRUE(first.Running());

    // The hold file must go before the release file appears. Otherwise the update run, started
    // right after the release, could still find it and log a second "waiting".
    DeleteFileW((dir + L"devcon_hold.txt").c_str());
    WriteText(dir + L"devcon_release.txt", "");
    EXPECT_EQ(first.WaitExit(60000), 0);
    std::vector<std::string> expected = ExpectedRuns();
    expected.insert(expected.begin(), "waiting");
    EXPECT_EQ(Lines(dir + L"devcon_log.txt"), expected);
    // The second run never reached the library.
    EXPECT_EQ(Lines(dir + L"crelink_calls.txt"), (std::vector<std::string>{"Init 0", "Count"}));
}

TEST(InstavelImage, AsksForAdministratorRightsInItsManifest) {
    // Loading as a data file runs no code from the image and asks for no elevation.
    HMODULE image = LoadLibraryExW((ExeFolder() + L"Instavel.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    HRSRC resource = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(image, resource)));
    // Resource data has no terminating zero, so the length comes from SizeofResource.
    const std::string manifest(text, SizeofResource(image, resource));
    for (const char* part :
         {"requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"", "version=\"1.0.0.0\"",
          "processorArchitecture=\"X86\"", "name=\"test.exe.manifest\"", "type=\"win32\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    FreeLibrary(image);
}

} // namespace
