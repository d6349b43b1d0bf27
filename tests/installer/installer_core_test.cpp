/*
 * Tests the installer's decision: it asks the device library how many devices there are and runs
 * two devcon commands only when the answer is none. FakePort stands in for the system and hands
 * out a table of fake library functions, which record their calls in the global gLibrary. A test
 * sets up both, calls RunInstaller, and compares the recorded calls and commands. Whatever goes
 * wrong, the tested runs return 0, so the commands recorded in the port show what was decided.
 */
#include "installer/installer_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/checksum.h"
#include "common/protocol.h"
#include "common/utf16.h"

namespace tw3::installer {
namespace {

// The library's side: answers as configured and remembers what it was asked.
struct LibraryState {
    // By default the library starts and reports no device, which is the one situation that leads
    // to an install. It is global because the fakes are plain functions with no object to keep
    // state in.
    int initResult = 1;
    int count = 0;
    std::vector<std::string> calls;
} gLibrary;

int TW3_STDCALL FakeInit(uint32_t tag) {
    gLibrary.calls.push_back("Init " + std::to_string(tag));
    return gLibrary.initResult;
}
int TW3_STDCALL FakeEnd(uint32_t) {
    gLibrary.calls.push_back("End");
    return 1;
}
int TW3_STDCALL FakeWriteOne(const DeviceSelector*, uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {
    gLibrary.calls.push_back("WriteOne");
    return 1;
}
int TW3_STDCALL FakeCount(const DeviceSelector* s, uint32_t a, uint32_t b, uint32_t check, uint32_t c) {
    // Whether the request was well formed goes into the recorded text, so one comparison with
    // "Count selector check" covers selector, checksum and zero arguments.
    const bool selectorOk = std::memcmp(s, &kSelectorVirtualCount, sizeof *s) == 0;
    const bool checkOk = check == CrelinkCheckSum(*s, a, b);
    gLibrary.calls.push_back(std::string("Count") + (selectorOk ? " selector" : " WRONG-SELECTOR") +
                             (checkOk ? " check" : " WRONG-CHECK") + (a || b || c ? " NONZERO" : ""));
    return gLibrary.count;
}

class FakePort final : public InstallerPort {
public:
    bool alone = true;
    bool loads = true;
    std::u16string own = u"D:\\Setup Files\\";
    std::u16string system = u"C:\\Windows\\system32\\";
    // The empty slots are functions the installer can do without: it still installs with this
    // table, whereas clearing any of the four filled ones stops it.
    CrelinkFunctions exported{nullptr, FakeInit, FakeEnd, FakeCount, nullptr, nullptr, nullptr, FakeWriteOne};
    bool firstStarts = true;

    std::u16string loadedPath;
    std::vector<InstallCommand> ran;

    bool AcquireSingleInstance() override { return alone; }
    std::u16string OwnFolder() override { return own; }
    std::u16string SystemFolder() override { return system; }
    bool LoadCrelink(const std::u16string& path, CrelinkFunctions& f) override {
        // Recorded before the load can fail, so a non-empty path means that a load was tried, not
        // that it worked.
        loadedPath = path;
        if (!loads) return false;
        f = exported;
        return true;
    }
    bool RunAndWait(const std::u16string& program, const std::u16string& parameters,
                    const std::u16string& folder) override {
        ran.push_back({program, parameters, folder});
        // The command is already in the list here, so size is 1 on the first call, which answers
        // firstStarts; later calls return true.
        return ran.size() > 1 || firstStarts;
    }
};

class InstallerTest : public ::testing::Test {
protected:
    // Clears what an earlier test left in the global, since GoogleTest builds a new fixture object
    // for each test.
    InstallerTest() { gLibrary = LibraryState{}; }
    FakePort port;
};

TEST_F(InstallerTest, AMissingDeviceIsInstalledWithTheTwoCommandsInOrder) {
    EXPECT_EQ(RunInstaller(port), 0);
    EXPECT_EQ(port.loadedPath, u"D:\\Setup Files\\Crelink.dll");
    // The exact list also shows what is not called: neither WriteOne nor End.
    EXPECT_EQ(gLibrary.calls, (std::vector<std::string>{"Init 0", "Count selector check"}));
    ASSERT_EQ(port.ran.size(), 2u);
    const std::u16string cmd = u"C:\\Windows\\system32\\cmd.exe";
    EXPECT_EQ(port.ran[0].program, cmd);
    // The extra quotes around everything after /c are for cmd, which strips the outer pair and so
    // leaves the inner quotes around paths with spaces intact.
    EXPECT_EQ(Utf16ToUtf8(port.ran[0].parameters),
              "/c \"\"D:\\Setup Files\\devcon.exe\" install \"D:\\Setup Files\\OndraHid_0.inf\" "
              "\"{8FBC4165-480D-4230-B1DF-7B86F3E5A3CC}\\HID_DEVICE\"\"");
    EXPECT_EQ(port.ran[1].program, cmd);
    // The quotes around the hardware ID matter here, because cmd would otherwise take each & as
    // the start of another command.
    EXPECT_EQ(Utf16ToUtf8(port.ran[1].parameters),
              "/c \"\"D:\\Setup Files\\devcon.exe\" update \"D:\\Setup Files\\OndraMouFiltr_0.inf\" "
              "\"HID\\Vid_1bcf&Pid_05e3&Col02\"\"");
    for (const InstallCommand& c : port.ran) EXPECT_EQ(c.folder, u"D:\\Setup Files\\");
}

TEST_F(InstallerTest, AFirstCommandThatDoesNotStartStillLeadsToTheSecond) {
    port.firstStarts = false;
    EXPECT_EQ(RunInstaller(port), 0);
    EXPECT_EQ(port.ran.size(), 2u);
}

TEST_F(InstallerTest, NothingRunsWhenTheDeviceIsThereOrTheLibraryCannotTell) {
    struct Case {
        const char* name;
        std::function<void(FakePort&)> setUp;
        // False for the two cases that stop before the library is tried: another run is active, or
        // the own folder, needed for the library's path, is unknown.
        bool loadExpected;
    };
    const Case cases[] = {
        {"device present", [](FakePort&) { gLibrary.count = 1; }, true},
        {"two devices", [](FakePort&) { gLibrary.count = 2; }, true},
        {"another run", [](FakePort& p) { p.alone = false; }, false},
        {"own folder unknown", [](FakePort& p) { p.own.clear(); }, false},
        {"library missing", [](FakePort& p) { p.loads = false; }, true},
        {"Init missing", [](FakePort& p) { p.exported.Init = nullptr; }, true},
        {"End missing", [](FakePort& p) { p.exported.End = nullptr; }, true},
        {"RequestWriteOne missing", [](FakePort& p) { p.exported.RequestWriteOne = nullptr; }, true},
        {"RequestGetDeviceCount missing", [](FakePort& p) { p.exported.RequestGetDeviceCount = nullptr; }, true},
        {"Init refuses", [](FakePort&) { gLibrary.initResult = 0; }, true},
        {"Init fails", [](FakePort&) { gLibrary.initResult = -1; }, true},
        {"system folder unknown", [](FakePort& p) { p.system.clear(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture resets this once per test, not per case, and it must happen before setUp,
        // which may change it.
        gLibrary = LibraryState{};
        FakePort p;
        c.setUp(p);
        EXPECT_EQ(RunInstaller(p), 0);
        EXPECT_TRUE(p.ran.empty());
        EXPECT_EQ(!p.loadedPath.empty(), c.loadExpected);
        // End has to be exported for the installer to go on, yet it is not called, even after a
        // successful Init.
        for (const std::string& call : gLibrary.calls) EXPECT_NE(call, "End");
    }
}

} // namespace
} // namespace tw3::installer
