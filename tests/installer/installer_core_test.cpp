#include "installer/installer_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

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
    CrelinkFunctions exported{nullptr, FakeInit, FakeEnd, FakeCount, nullptr, nullptr, nullptr, FakeWriteOne};
    bool firstStarts = true;
    std::map<std::u16string, std::string> files;
    std::map<std::u16string, std::vector<InstalledDriver>> drivers; // by hardware ID

    std::u16string loadedPath;
    std::vector<InstallCommand> ran;

    bool AcquireSingleInstance() override { return alone; }
    std::u16string OwnFolder() override { return own; }
    std::u16string SystemFolder() override { return system; }
    bool LoadCrelink(const std::u16string& path, CrelinkFunctions& f) override {
        loadedPath = path;
        if (!loads) return false;
        f = exported;
        return true;
    }
    bool RunAndWait(const std::u16string& program, const std::u16string& parameters,
                    const std::u16string& folder) override {
        ran.push_back({program, parameters, folder});
        return ran.size() > 1 || firstStarts;
    }
    bool ReadSmallFile(const std::u16string& path, size_t maxBytes, std::string& bytes) override {
        auto it = files.find(path);
        if (it == files.end() || it->second.size() > maxBytes) return false;
        bytes = it->second;
        return true;
    }
    std::vector<InstalledDriver> InstalledDrivers(const std::u16string& id) override {
        auto it = drivers.find(id);
        return it == drivers.end() ? std::vector<InstalledDriver>{} : it->second;
    }
};

// The lines of our INF files that the check reads, as the build writes them.
std::string Inf(const std::string& driverVer, const std::string& provider = "%Maker%") {
    return "; the TW3 suite's driver\r\n[Version]\r\nSignature   = \"$WINDOWS NT$\"\r\nProvider    = " + provider +
           "\r\nDriverVer   = " + driverVer +
           " ; the product version on the build date\r\n\r\n[Strings]\r\n"
           "Maker       = \"Tenwick\"\r\n";
}

const std::u16string kRootId = kVirtualRootHardwareId;
const std::u16string kMouseId = kAbsoluteMouseCollection.Text();
const std::string kRootUpdate = "/c \"\"D:\\Setup Files\\devcon.exe\" update \"D:\\Setup Files\\OndraHid_0.inf\" "
                                "\"{8FBC4165-480D-4230-B1DF-7B86F3E5A3CC}\\HID_DEVICE\"\"";
const std::string kFilterUpdate =
    "/c \"\"D:\\Setup Files\\devcon.exe\" update \"D:\\Setup Files\\OndraMouFiltr_0.inf\" "
    "\"HID\\Vid_1bcf&Pid_05e3&Col02\"\"";
const std::string kSecure = "/c \"\"D:\\Setup Files\\devcon.exe\" secure \"HID\\Vid_1bcf&Pid_05e3\"\"";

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
    EXPECT_EQ(gLibrary.calls, (std::vector<std::string>{"Init 0", "Count selector check"}));
    ASSERT_EQ(port.ran.size(), 3u);
    const std::u16string cmd = u"C:\\Windows\\system32\\cmd.exe";
    EXPECT_EQ(port.ran[0].program, cmd);
    EXPECT_EQ(Utf16ToUtf8(port.ran[0].parameters),
              "/c \"\"D:\\Setup Files\\devcon.exe\" install \"D:\\Setup Files\\OndraHid_0.inf\" "
              "\"{8FBC4165-480D-4230-B1DF-7B86F3E5A3CC}\\HID_DEVICE\"\"");
    EXPECT_EQ(port.ran[1].program, cmd);
    EXPECT_EQ(Utf16ToUtf8(port.ran[1].parameters),
              "/c \"\"D:\\Setup Files\\devcon.exe\" update \"D:\\Setup Files\\OndraMouFiltr_0.inf\" "
              "\"HID\\Vid_1bcf&Pid_05e3&Col02\"\"");
    EXPECT_EQ(Utf16ToUtf8(port.ran[2].parameters), kSecure) << "then the collections are secured";
    for (const InstallCommand& c : port.ran) EXPECT_EQ(c.folder, u"D:\\Setup Files\\");
}

TEST_F(InstallerTest, AFirstCommandThatDoesNotStartStillLeadsToTheSecond) {
    port.firstStarts = false;
    EXPECT_EQ(RunInstaller(port), 0);
    EXPECT_EQ(port.ran.size(), 3u);
}

TEST_F(InstallerTest, NothingRunsWhenTheDeviceIsThereOrTheLibraryCannotTell) {
    struct Case {
        const char* name;
        std::function<void(FakePort&)> setUp;
        bool loadExpected;
    };
    const Case cases[] = {
        {"device present, its INF files unreadable", [](FakePort&) { gLibrary.count = 1; }, true},
        {"two devices, their INF files unreadable", [](FakePort&) { gLibrary.count = 2; }, true},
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
        gLibrary = LibraryState{};
        FakePort p;
        c.setUp(p);
        EXPECT_EQ(RunInstaller(p), 0);
        EXPECT_TRUE(p.ran.empty());
        EXPECT_EQ(!p.loadedPath.empty(), c.loadExpected);
        for (const std::string& call : gLibrary.calls) EXPECT_NE(call, "End");
    }
}

TEST(DriverVersions, DriverVerAndTheRecordedVersionsAreReadAsWindowsWritesThem) {
    struct Case {
        std::u16string text;
        bool ok;
        std::array<uint16_t, 4> parts;
        unsigned year, month, day;
    };
    const Case cases[] = {
        {u"01/01/2027,1.2.0.0", true, {1, 2, 0, 0}, 2027, 1, 1},
        {u" 12/18/2026 , 1.2 ", true, {1, 2, 0, 0}, 2026, 12, 18},
        {u"2/29/2028,65535.0.0.7", true, {65535, 0, 0, 7}, 2028, 2, 29},
        {u"12/18/2026", true, {0, 0, 0, 0}, 2026, 12, 18}, // the version may be left out
        {u"2/29/2027,1.0", false, {}, 0, 0, 0},            // no such day
        {u"13/01/2027,1.0", false, {}, 0, 0, 0},
        {u"00/10/2027,1.0", false, {}, 0, 0, 0},
        {u"01/01/27,1.0", false, {}, 0, 0, 0},
        {u"01-01-2027,1.0", true, {1, 0, 0, 0}, 2027, 1, 1}, // the registry's form of the date
        {u"01/01/2027,1.2.3.4.5", false, {}, 0, 0, 0},
        {u"01/01/2027,1.65536", false, {}, 0, 0, 0},
        {u"01/01/2027,1..2", false, {}, 0, 0, 0},
        {u"01/01/2027,", false, {}, 0, 0, 0},
        {u"01/01/2027,-1.2", false, {}, 0, 0, 0},
        {u"", false, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<DriverVersion> v = ParseDriverVer(c.text);
        ASSERT_EQ(v.has_value(), c.ok) << Utf16ToUtf8(c.text);
        if (!v) continue;
        EXPECT_EQ(v->parts, c.parts) << Utf16ToUtf8(c.text);
        const std::array<unsigned, 3> date{v->year, v->month, v->day}, expected{c.year, c.month, c.day};
        EXPECT_EQ(date, expected) << Utf16ToUtf8(c.text);
    }
}

TEST(DriverVersions, TheHigherVersionIsNewerAndOfEqualVersionsTheLaterDate) {
    struct Case {
        std::u16string installed, offered;
        bool older;
    };
    const Case cases[] = {
        {u"01/01/2027,1.2.0.0", u"01/01/2027,1.2.0.0", false},
        {u"01/01/2027,1.2.0.0", u"01/02/2027,1.2.0.0", true},  // a rebuild of the same version
        {u"12/31/2026,1.2.0.0", u"01/01/2027,1.2.0.0", true},  // years count before months
        {u"01/01/2027,1.2.0.0", u"12/18/2026,1.10.0.0", true}, // 10 > 2, numbers not texts
        {u"06/01/2027,1.3.0.0", u"01/01/2027,1.2.9.9", false}, // a newer install is never taken back
        {u"01/01/2027,1.2.0.1", u"01/01/2027,1.2.0.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsOlder(*ParseDriverVer(c.installed), *ParseDriverVer(c.offered)), c.older)
            << Utf16ToUtf8(c.installed) << " against " << Utf16ToUtf8(c.offered);
    }
}

TEST(DriverVersions, AnInfOffersItsDriverVerAndProvider) {
    const std::optional<InfDriver> ours = ReadInfDriver(Inf("01/01/2027,1.2.0.0"));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->provider, u"Tenwick");
    EXPECT_EQ(ours->version.parts, (std::array<uint16_t, 4>{1, 2, 0, 0}));

    // Written by an INF editor: UTF-16 with its mark, sections and keys in other letter cases.
    const std::u16string wide = u"\uFEFF[version]\r\ndriverver=03/04/2027,2.0\r\nPROVIDER = \"Tenwick\"\r\n";
    std::string bytes;
    for (char16_t c : wide) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const std::optional<InfDriver> edited = ReadInfDriver(bytes);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->provider, u"Tenwick");
    EXPECT_EQ(edited->version.parts[0], 2);

    EXPECT_FALSE(ReadInfDriver(""));
    EXPECT_FALSE(ReadInfDriver("[Version]\r\nProvider = Tenwick\r\n"));                     // no DriverVer
    EXPECT_FALSE(ReadInfDriver("[Strings]\r\nDriverVer = 01/01/2027\r\nProvider = x\r\n")); // not in [Version]
    EXPECT_FALSE(ReadInfDriver(Inf("01/01/2027,1.2.0.0", "%Nobody%")));                     // no such string
    EXPECT_FALSE(ReadInfDriver(Inf("1.2.0.0")));
}

TEST(DriverVersions, ADeviceIsUpdatedUnlessItCarriesOurDriverAsNew) {
    const InfDriver offered = *ReadInfDriver(Inf("01/02/2027,1.2.0.0"));
    struct Case {
        InstalledDriver installed;
        bool update;
    };
    const Case cases[] = {
        {{u"Tenwick", u"1.2.0.0", u"1-2-2027"}, false},
        {{u"TENWICK", u"1.3.0.0", u"1-1-2026"}, false},
        {{u"Tenwick", u"1.2.0.0", u"1-1-2027"}, true},
        {{u"Tenwick", u"1.0.0.0", u"12-18-2026"}, true},
        {{u"Microsoft", u"10.0.22621.1", u"6-21-2006"}, true}, // the inbox mouse driver took the collection
        {{u"", u"", u""}, true},                               // no driver at all
        {{u"Tenwick", u"", u"1-2-2027"}, true},
        {{u"Tenwick", u"1.2.0.0", u"someday"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeedsUpdate(c.installed, offered), c.update)
            << Utf16ToUtf8(c.installed.provider) << " " << Utf16ToUtf8(c.installed.version) << " "
            << Utf16ToUtf8(c.installed.date);
    }
}

TEST_F(InstallerTest, APresentDeviceWithAnOlderDriverIsUpdated) {
    struct Case {
        const char* name;
        std::vector<InstalledDriver> root, mouse;
        std::vector<std::string> ran;
    };
    const InstalledDriver current{u"Tenwick", u"1.2.0.0", u"1-2-2027"};
    const InstalledDriver older{u"Tenwick", u"1.0.0.0", u"12-18-2026"};
    const InstalledDriver inbox{u"Microsoft", u"10.0.22621.1", u"6-21-2006"};
    const Case cases[] = {
        {"both current", {current}, {current}, {}},
        {"an upgrade from 1.0", {older}, {older}, {kRootUpdate, kFilterUpdate, kSecure}},
        {"the inbox mouse driver on the collection", {current}, {inbox}, {kFilterUpdate, kSecure}},
        {"one of two collections older", {current}, {current, older}, {kFilterUpdate, kSecure}},
        {"no device to be found", {}, {}, {kRootUpdate, kFilterUpdate, kSecure}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLibrary = LibraryState{};
        gLibrary.count = 1;
        FakePort p;
        p.files[u"D:\\Setup Files\\OndraHid_0.inf"] = Inf("01/02/2027,1.2.0.0");
        p.files[u"D:\\Setup Files\\OndraMouFiltr_0.inf"] = Inf("01/02/2027,1.2.0.0");
        if (!c.root.empty()) p.drivers[kRootId] = c.root;
        if (!c.mouse.empty()) p.drivers[kMouseId] = c.mouse;
        EXPECT_EQ(RunInstaller(p), 0);
        std::vector<std::string> ran;
        for (const InstallCommand& r : p.ran) {
            EXPECT_EQ(r.program, u"C:\\Windows\\system32\\cmd.exe");
            EXPECT_EQ(r.folder, u"D:\\Setup Files\\");
            ran.push_back(Utf16ToUtf8(r.parameters));
        }
        EXPECT_EQ(ran, c.ran);
    }

    // An INF that is not there, too large or damaged cannot say anything is older.
    for (const std::string& inf :
         {std::string(kMaxInfBytes + 1, ';'), std::string("[Version]\r\nDriverVer = soon\r\n")}) {
        gLibrary = LibraryState{};
        gLibrary.count = 1;
        FakePort p;
        p.files[u"D:\\Setup Files\\OndraHid_0.inf"] = inf;
        p.drivers[kRootId] = {older};
        EXPECT_EQ(RunInstaller(p), 0);
        EXPECT_TRUE(p.ran.empty());
    }
}

} // namespace
} // namespace tw3::installer
