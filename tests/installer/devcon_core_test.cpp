#include "installer/devcon/devcon_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/protocol.h"
#include "common/utf16.h"

namespace tw3::devcon {
namespace {

const std::u16string kRootId = kVirtualRootHardwareId;
const std::u16string kMouseId = HidHardwareId<1>(kVirtualVendorId, kVirtualProductId, u"&Col02").Text();
const std::u16string kFolder = u"D:\\Setup Files";
// Equals kFolder joined with the file name, so a run given just "OndraHid_0.inf" in kFolder must
// report this path.
const std::u16string kInf = u"D:\\Setup Files\\OndraHid_0.inf";

constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kFileNotFound = 2;
// Has no entry in the fake's error texts, so messages for it end after the number: 0xE000020B is
// printed as 3758096907 (0xE000020B).
constexpr uint32_t kNoSuchDevinst = 0xE000020Bu;

std::string Narrow(const std::u16string& s) { return Utf16ToUtf8(s); }

// Devices as Plug and Play keeps them: a device is created, then registered (present), and gets a
// driver from an INF; devices the system is still bringing up appear once pending installs are
// waited for.
class FakeDevices final : public DevicePort {
public:
    struct Device {
        std::u16string hardwareId;
        std::u16string driverInf; // empty: no driver
    };
    std::vector<Device> present;
    std::vector<Device> pending;
    std::vector<Device> absent;        // known to Plug and Play, not present (unplugged, or never started)
    std::vector<size_t> refuseRemoval; // indexes of listed devices whose removal fails with access denied

    // The driver store: published INF -> original file name; DiUninstallDriver missing on old systems.
    std::map<std::u16string, std::u16string> store;
    bool noDiUninstallDriver = false;
    uint32_t pnputilExit = 0;
    std::vector<std::u16string> pnputilRuns;
    std::map<ClassFilters, std::vector<std::u16string>> classFilters;
    size_t filterWrites = 0;
    std::map<std::u16string, std::u16string> security; // a device's own descriptor, by hardware ID
    std::map<std::u16string, int> restarts;
    bool created = false;
    // SIZE_MAX means none. The index stays valid because new and pending devices are added at the
    // end and the one erase takes out this very device.
    size_t registered = SIZE_MAX; // index of the device this run registered

    // The steps are "class", "count", "create", "register", "driver" and "remove"; a step without
    // an entry succeeds. A misspelled name would silently make nothing fail.
    std::map<std::string, uint32_t> failures; // step name -> error
    bool driverNeedsReboot = false;
    // The line breaks inside and after these texts are deliberate: the tool has to turn them into
    // a single line.
    std::map<uint32_t, std::u16string> texts{{kAccessDenied, u"Access is denied.\r\n"},
                                             {kFileNotFound, u"The system cannot find\r\nthe file specified.\r\n"}};

    uint32_t ReadInfClass(const std::u16string&) override { return Fail("class"); }
    uint32_t CountPresentDevices(const std::u16string& id, size_t& count) override {
        count = 0;
        for (const Device& d : present) count += SameDeviceId(d.hardwareId, id) ? 1 : 0;
        return Fail("count");
    }
    uint32_t CreateRootDevice(const std::u16string& id) override {
        if (uint32_t e = Fail("create")) return e;
        created = true;
        newId_ = id;
        return 0;
    }
    uint32_t RegisterRootDevice() override {
        if (!created) return 87;
        if (uint32_t e = Fail("register")) return e;
        present.push_back({newId_, {}});
        registered = present.size() - 1;
        return 0;
    }
    uint32_t InstallDriver(const std::u16string& inf, const std::u16string& id, bool& reboot) override {
        if (uint32_t e = Fail("driver")) return e;
        bool any = false;
        for (Device& d : present) {
            if (!SameDeviceId(d.hardwareId, id)) continue;
            d.driverInf = inf;
            any = true;
        }
        if (!any) return kNoSuchDevinst;
        reboot = driverNeedsReboot;
        return 0;
    }
    uint32_t RemoveRootDevice(bool&) override {
        if (registered == SIZE_MAX) return 87;
        if (uint32_t e = Fail("remove")) return e;
        present.erase(present.begin() + static_cast<ptrdiff_t>(registered));
        registered = SIZE_MAX;
        return 0;
    }
    void WaitForPendingInstalls() override {
        present.insert(present.end(), pending.begin(), pending.end());
        pending.clear();
    }
    uint32_t ListDevices(const std::u16string& id, size_t& count) override {
        listed_.clear();
        for (auto* list : {&present, &absent}) {
            for (size_t i = 0; i < list->size(); ++i) {
                if (SameDeviceId((*list)[i].hardwareId, id)) listed_.push_back({list, (*list)[i].hardwareId});
            }
        }
        count = listed_.size();
        return Fail("list");
    }
    uint32_t RemoveDevice(size_t index, bool& reboot) override {
        if (index >= listed_.size()) return 87;
        if (std::find(refuseRemoval.begin(), refuseRemoval.end(), index) != refuseRemoval.end()) return kAccessDenied;
        auto& list = *listed_[index].first;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->hardwareId == listed_[index].second) {
                list.erase(it);
                break;
            }
        }
        reboot = driverNeedsReboot;
        return 0;
    }
    uint32_t FindDriverPackages(const std::u16string& name, std::vector<std::u16string>& published) override {
        published.clear();
        for (const auto& [inf, original] : store) {
            if (SameDeviceId(original, name)) published.push_back(inf);
        }
        return Fail("find");
    }
    uint32_t UninstallDriverPackage(const std::u16string& inf, bool& reboot) override {
        if (noDiUninstallDriver) return kProcNotFound;
        if (uint32_t e = Fail("uninstall")) return e;
        store.erase(inf);
        reboot = driverNeedsReboot;
        return 0;
    }
    uint32_t DeleteDriverPackageWithPnputil(const std::u16string& name) override {
        pnputilRuns.push_back(name);
        if (pnputilExit) return pnputilExit;
        store.erase(u"C:\\Windows\\INF\\" + name);
        return 0;
    }
    uint32_t ReadClassFilters(ClassFilters which, std::vector<std::u16string>& services) override {
        services = classFilters[which];
        return Fail("read filters");
    }
    uint32_t WriteClassFilters(ClassFilters which, const std::vector<std::u16string>& services) override {
        if (uint32_t e = Fail("write filters")) return e;
        ++filterWrites;
        classFilters[which] = services;
        return 0;
    }
    uint32_t ListPresentDevicesByPrefix(const std::u16string& prefix, size_t& count) override {
        securable_.clear();
        for (size_t i = 0; i < present.size(); ++i)
            if (DeviceIdStartsWith(present[i].hardwareId, prefix)) securable_.push_back(i);
        count = securable_.size();
        return Fail("list present");
    }
    uint32_t SecureDevice(size_t index, const std::u16string& sddl, bool& reboot) override {
        if (index >= securable_.size()) return 87;
        if (uint32_t e = Fail("secure")) return e;
        security[present[securable_[index]].hardwareId] = sddl;
        ++restarts[present[securable_[index]].hardwareId];
        reboot = driverNeedsReboot;
        return 0;
    }
    std::u16string ErrorText(uint32_t error) override {
        auto it = texts.find(error);
        return it == texts.end() ? u"" : it->second;
    }

private:
    uint32_t Fail(const std::string& step) const {
        auto it = failures.find(step);
        return it == failures.end() ? 0 : it->second;
    }
    std::u16string newId_;
    std::vector<std::pair<std::vector<Device>*, std::u16string>> listed_;
    std::vector<size_t> securable_;
};

// Every outcome is one line at most on each stream, and exactly one on the stream its code calls for.
Outcome RunChecked(const std::vector<std::u16string>& args, FakeDevices& devices,
                   std::u16string_view folder = kFolder) {
    const Outcome o = Run(args, folder, devices);
    for (const std::u16string* line : {&o.out, &o.err}) {
        EXPECT_EQ(line->find_first_of(u"\r\n"), std::u16string::npos) << Narrow(*line);
    }
    // Comparing two truth values checks both directions: success must write to out and a failure
    // must leave it empty. The next check does the same for err with the roles swapped.
    EXPECT_EQ(o.exitCode == kSucceeded, !o.out.empty()) << Narrow(o.out);
    EXPECT_EQ(o.exitCode != kSucceeded, !o.err.empty()) << Narrow(o.err);
    return o;
}

TEST(DevconArguments, BadCommandLinesAreRefusedWithUsageAndTouchNoDevice) {
    struct Case {
        std::vector<std::u16string> args;
        std::string says;
    };
    const Case cases[] = {
        {{}, "devcon: no command given; usage: devcon install INF HWID | devcon update INF HWID | devcon remove HWID"},
        {{u"uninstall", u"a.inf", u"X"}, "devcon: unknown command \"uninstall\"; usage: "},
        {{u"remove", u"a.inf", u"X"}, "devcon: remove takes a hardware ID, not 2 arguments; usage: "},
        {{u"remove"}, "remove takes a hardware ID, not 0 arguments"},
        {{u"delete-driver"}, "delete-driver takes an INF file, not 0 arguments"},
        {{u"remove-class-filter", u"a.inf"}, "takes an INF file and a service name, not 1 argument"},
        {{u"remove-class-filter", u"a.inf", u"Ondra\\Filter"}, "the service name \"Ondra\\Filter\" is not one"},
        {{u"remove-class-filter", u"a.inf", u""}, "the service name \"\" is not one"},
        {{u"installer", u"a.inf", u"X"}, "unknown command \"installer\""},
        {{u"install"}, "devcon: install takes an INF file and a hardware ID, not 0 arguments; usage: "},
        {{u"update", u"a.inf"}, "update takes an INF file and a hardware ID, not 1 argument; usage: "},
        {{u"install", u"a.inf", u"X", u"Y"}, "not 3 arguments"},
        {{u"install", u"", u"X"}, "devcon: the INF file name is empty"},
        {{u"update", u"a.inf", u""}, "devcon: the hardware ID is empty"},
    };
    for (const Case& c : cases) {
        FakeDevices devices;
        devices.failures["class"] = kFileNotFound; // reaching the port at all would show in the line
        const Outcome o = RunChecked(c.args, devices);
        EXPECT_EQ(o.exitCode, kUsage) << c.says;
        EXPECT_NE(Narrow(o.err).find(c.says), std::string::npos) << Narrow(o.err);
        EXPECT_FALSE(devices.created);
    }
}

TEST(DevconArguments, CommandInAnyCaseAndInfMadeAbsolute) {
    const ParseResult install = ParseArguments({u"INSTALL", u"OndraHid_0.inf", kRootId}, kFolder);
    ASSERT_TRUE(install.ok) << Narrow(install.error);
    EXPECT_EQ(install.request.command, Command::Install);
    EXPECT_EQ(install.request.inf, kInf);
    EXPECT_EQ(install.request.hardwareId, kRootId);

    // The ".." drops "Setup Files" from the current folder, which turns the name into
    // D:\Drivers\OndraMouFiltr_0.inf.
    const ParseResult update = ParseArguments({u"Update", u"..\\Drivers\\OndraMouFiltr_0.inf", kMouseId}, kFolder);
    ASSERT_TRUE(update.ok);
    EXPECT_EQ(update.request.command, Command::Update);
    EXPECT_EQ(update.request.inf, u"D:\\Drivers\\OndraMouFiltr_0.inf");
    EXPECT_EQ(update.request.hardwareId, kMouseId);

    // Without a current folder a relative name cannot be resolved, and guessing would install
    // from wherever the guess points.
    const ParseResult lost = ParseArguments({u"install", u"OndraHid_0.inf", kRootId}, u"");
    EXPECT_FALSE(lost.ok);
    EXPECT_EQ(Narrow(lost.error), "devcon: cannot tell the full path of \"OndraHid_0.inf\"");
    // A full path needs no current folder, so an empty one is no error here.
    EXPECT_TRUE(ParseArguments({u"install", kInf, kRootId}, u"").ok);
}

TEST(DevconPaths, ResolvedAsTheSystemResolvesThem) {
    struct Case {
        // An empty absolute marks a path that cannot be resolved. That covers an empty path, and a
        // relative one whose folder is empty, relative, a bare "D:" or a server without a share.
        std::u16string path, folder, absolute;
    };
    const Case cases[] = {
        {u"x.inf", u"D:\\Setup Files", u"D:\\Setup Files\\x.inf"},
        {u"x.inf", u"D:\\Setup Files\\", u"D:\\Setup Files\\x.inf"},
        {u"x.inf", u"C:\\", u"C:\\x.inf"},
        {u".\\sub//.\\x.inf", u"D:\\a", u"D:\\a\\sub\\x.inf"},
        {u"..\\drivers\\x.inf", u"D:\\a\\b", u"D:\\a\\drivers\\x.inf"},
        {u"..\\..\\..\\x.inf", u"D:\\a", u"D:\\x.inf"}, // ".." stops at the root
        {u"E:/y/../x.inf", u"D:\\a", u"E:\\x.inf"},
        {u"E:\\x.inf", u"", u"E:\\x.inf"},
        {u"\\x.inf", u"D:\\a\\b", u"D:\\x.inf"}, // the current drive's root
        {u"d:x.inf", u"D:\\a", u"D:\\a\\x.inf"}, // the current folder's drive
        {u"E:x.inf", u"D:\\a", u"E:\\x.inf"},    // another drive: its root
        {u"x.inf", u"\\\\srv\\share\\dir", u"\\\\srv\\share\\dir\\x.inf"},
        {u"\\x.inf", u"\\\\srv\\share\\dir", u"\\\\srv\\share\\x.inf"},
        {u"..\\..\\x.inf", u"\\\\srv\\share\\dir", u"\\\\srv\\share\\x.inf"}, // the share is the root
        {u"\\\\srv\\share\\a\\..\\x.inf", u"D:\\a", u"\\\\srv\\share\\x.inf"},
        {u"\\\\?\\C:\\a\\..\\x.inf", u"D:\\a", u"\\\\?\\C:\\a\\..\\x.inf"}, // taken literally
        {u"x.inf", u"", u""},
        {u"x.inf", u"relative\\dir", u""},
        {u"x.inf", u"D:", u""},
        {u"x.inf", u"\\\\srv", u""},
        {u"", u"D:\\a", u""},
    };
    // Two traces: "..\..\..\x.inf" in D:\a removes "a" with the first "..", and the other two have
    // nothing left to remove, giving D:\x.inf. "d:x.inf" in D:\a matches the folder's drive
    // despite the case, so it continues from that folder.
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(AbsolutePath(c.path, c.folder)), Narrow(c.absolute))
            << Narrow(c.path) << " in " << Narrow(c.folder);
    }
}

TEST(DevconIds, MultiStringsAndIdsFromUntrustedRegistryData) {
    struct Case {
        // Built with an explicit length, because a string made from the literal alone would stop
        // at its first zero. For example, ROOT\A, a zero and HID\B make 6 + 1 + 5 = 12 units, and
        // two terminators make 14.
        std::u16string data; // the property's units as stored, terminators or not
        std::vector<std::u16string> texts;
    };
    const Case cases[] = {
        {std::u16string(u"ROOT\\A\0HID\\B\0\0", 14), {u"ROOT\\A", u"HID\\B"}},
        {std::u16string(u"ROOT\\A\0HID\\B", 12), {u"ROOT\\A", u"HID\\B"}}, // no terminators at all
        {std::u16string(u"A\0\0B\0\0", 6), {u"A"}},                        // the first empty text ends it
        {std::u16string(u"\0A\0\0", 4), {}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitMultiString(c.data.data(), c.data.size()), c.texts) << Narrow(c.data);
    }
    const char16_t longer[] = u"ROOT\\ABC";
    // The array goes on with "BC" after the 6 counted units, so reading too far would change the
    // result.
    EXPECT_EQ(SplitMultiString(longer, 6), std::vector<std::u16string>{u"ROOT\\A"}); // never past the count
    EXPECT_TRUE(SplitMultiString(nullptr, 8).empty());

    EXPECT_TRUE(SameDeviceId(kMouseId, u"HID\\VID_1BCF&PID_05E3&COL02"));
    // IDs must match over their whole length; a prefix such as COL0 for Col02 is a different
    // device.
    EXPECT_FALSE(SameDeviceId(kMouseId, u"HID\\VID_1BCF&PID_05E3&COL0"));
    EXPECT_FALSE(SameDeviceId(u"\u00C4", u"\u00E4")); // only ASCII letters fold
}

// A hardware ID is stored as the device's ID and matched against INF model lines: one Windows
// would not take never reaches the device functions, whichever command carries it.
TEST(DevconIds, IdsWindowsWouldNotTakeAreRefusedBeforeAnyDeviceIsTouched) {
    struct Case {
        std::u16string id;
        std::string says;
    };
    const Case cases[] = {
        {std::u16string(30000, u'A'), "the hardware ID is 30000 characters long; Windows takes at most 199"},
        {u"ROOT\\" + std::u16string(195, u'X'), "the hardware ID is 200 characters long"},
        {u"ROOT\\TW3\"\nHID_DEVICE", "the hardware ID holds a character Windows does not take"},
        {u"ROOT\\TW3 DEVICE", "holds a character"},
        {u"ROOT\\TW3,DEVICE", "holds a character"},
        {u"ROOT\\TW3\tDEVICE", "holds a character"},
        {u"ROOT\\TW3\u00C4", "holds a character"},
        {std::u16string(u"ROOT\\TW3\0X", 10), "holds a character"},
    };
    for (const Case& c : cases) {
        for (const char16_t* command : {u"install", u"update", u"remove"}) {
            std::vector<std::u16string> args{command, kInf, c.id};
            if (args[0] == u"remove") args.erase(args.begin() + 1);
            FakeDevices devices;
            devices.present = {{c.id, {}}, {kRootId, {}}};
            const Outcome o = RunChecked(args, devices);
            EXPECT_EQ(o.exitCode, kUsage) << Narrow(o.err);
            EXPECT_NE(Narrow(o.err).find(c.says), std::string::npos) << Narrow(o.err);
            EXPECT_FALSE(devices.created);
            EXPECT_EQ(devices.present.size(), 2u);
            EXPECT_EQ(devices.present[1].driverInf, u"");
        }
    }
    EXPECT_TRUE(IsValidHardwareId(u"ROOT\\" + std::u16string(194, u'X'))); // 199 characters
    EXPECT_TRUE(IsValidHardwareId(kRootId));
    EXPECT_TRUE(IsValidHardwareId(kMouseId));
    EXPECT_FALSE(IsValidHardwareId(u""));
}

TEST(DevconRemove, EveryDeviceWithTheIdGoesPresentOrNot) {
    FakeDevices devices;
    devices.present = {{kRootId, kInf}, {u"HID\\Vid_04d9&Pid_2819", u"input.inf"}};
    devices.absent = {{u"{8fbc4165-480d-4230-b1df-7b86f3e5a3cc}\\hid_device", kInf}};
    const Outcome o = RunChecked({u"Remove", kRootId}, devices);
    EXPECT_EQ(o.exitCode, kSucceeded);
    EXPECT_EQ(Narrow(o.out), "devcon: removed 2 devices with hardware ID " + Narrow(kRootId));
    ASSERT_EQ(devices.present.size(), 1u);
    EXPECT_EQ(devices.present[0].driverInf, u"input.inf");
    EXPECT_TRUE(devices.absent.empty());

    // Run again (an uninstall run twice), there is nothing left, which is what was asked for.
    const Outcome again = RunChecked({u"remove", kRootId}, devices);
    EXPECT_EQ(again.exitCode, kSucceeded);
    EXPECT_EQ(Narrow(again.out), "devcon: no device has hardware ID " + Narrow(kRootId) + "; nothing removed");

    FakeDevices rebooting;
    rebooting.present = {{kMouseId, u"OndraMouFiltr_0.inf"}};
    rebooting.driverNeedsReboot = true;
    EXPECT_EQ(Narrow(RunChecked({u"remove", kMouseId}, rebooting).out),
              "devcon: removed 1 device with hardware ID " + Narrow(kMouseId) + "; a reboot is needed to finish");
}

TEST(DevconRemove, ADeviceThatStaysIsReportedAndTheOthersStillGo) {
    FakeDevices devices;
    devices.present = {{kRootId, kInf}, {kRootId, kInf}, {kRootId, kInf}};
    devices.refuseRemoval = {0};
    const Outcome o = RunChecked({u"remove", kRootId}, devices);
    EXPECT_EQ(o.exitCode, kStepFailed);
    EXPECT_EQ(Narrow(o.err), "devcon: removing a device with hardware ID " + Narrow(kRootId) +
                                 " failed: Win32 error 5 (0x00000005): Access is denied; removed 2 devices of 3");
    EXPECT_EQ(devices.present.size(), 1u);

    FakeDevices blind;
    blind.failures["list"] = kAccessDenied;
    const Outcome lost = RunChecked({u"remove", kRootId}, blind);
    EXPECT_EQ(lost.exitCode, kStepFailed);
    EXPECT_EQ(Narrow(lost.err), "devcon: looking for devices with hardware ID " + Narrow(kRootId) +
                                    " failed: Win32 error 5 (0x00000005): Access is denied");
}

TEST(DevconDeleteDriver, EveryPackageOfTheInfLeavesTheStore) {
    FakeDevices devices;
    // Two upgrades with newer driver versions left two packages; the third is someone else's.
    devices.store = {{u"C:\\Windows\\INF\\oem3.inf", u"OndraHid_0.inf"},
                     {u"C:\\Windows\\INF\\oem7.inf", u"ONDRAHID_0.INF"},
                     {u"C:\\Windows\\INF\\oem8.inf", u"OndraMouFiltr_0.inf"}};
    const Outcome o = RunChecked({u"delete-driver", u"OndraHid_0.inf"}, devices);
    EXPECT_EQ(o.exitCode, kSucceeded);
    EXPECT_EQ(Narrow(o.out), "devcon: deleted 2 driver packages of OndraHid_0.inf from the driver store");
    ASSERT_EQ(devices.store.size(), 1u);
    EXPECT_EQ(devices.store.begin()->second, u"OndraMouFiltr_0.inf");
    EXPECT_TRUE(devices.pnputilRuns.empty());

    const Outcome none = RunChecked({u"delete-driver", u"OndraHid_0.inf"}, devices);
    EXPECT_EQ(none.exitCode, kSucceeded);
    EXPECT_EQ(Narrow(none.out), "devcon: no driver package of OndraHid_0.inf is in the driver store");
}

TEST(DevconDeleteDriver, WithoutDiUninstallDriverPnputilDeletesAndItsFailureIsReported) {
    FakeDevices old;
    old.noDiUninstallDriver = true;
    old.store = {{u"C:\\Windows\\INF\\oem12.inf", u"OndraMouFiltr_0.inf"}};
    const Outcome o = RunChecked({u"delete-driver", u"D:\\Setup Files\\OndraMouFiltr_0.inf"}, old);
    EXPECT_EQ(o.exitCode, kSucceeded) << Narrow(o.err);
    EXPECT_EQ(old.pnputilRuns, std::vector<std::u16string>{u"oem12.inf"});
    EXPECT_TRUE(old.store.empty());

    old.store = {{u"C:\\Windows\\INF\\oem12.inf", u"OndraMouFiltr_0.inf"}};
    old.pnputilExit = kAccessDenied;
    const Outcome refused = RunChecked({u"delete-driver", u"OndraMouFiltr_0.inf"}, old);
    EXPECT_EQ(refused.exitCode, kStepFailed);
    EXPECT_EQ(Narrow(refused.err), "devcon: deleting the driver package C:\\Windows\\INF\\oem12.inf of "
                                   "OndraMouFiltr_0.inf failed: Win32 error 5 (0x00000005): Access is denied");

    FakeDevices busy;
    busy.store = {{u"C:\\Windows\\INF\\oem3.inf", u"OndraHid_0.inf"}};
    busy.failures["uninstall"] = kAccessDenied;
    EXPECT_EQ(RunChecked({u"delete-driver", u"OndraHid_0.inf"}, busy).exitCode, kStepFailed);
    EXPECT_TRUE(busy.pnputilRuns.empty()); // only a missing function falls back
    EXPECT_EQ(busy.store.size(), 1u);
}

TEST(DevconClassFilter, TheServiceLeavesBothListsAndTheOthersStayInOrder) {
    const std::u16string inf = u"D:\\Setup Files\\OndraMouFiltr_0.inf";
    FakeDevices devices;
    devices.classFilters[ClassFilters::Upper] = {u"mouclass", u"ondramoufiltr_0", u"OtherFilter"};
    devices.classFilters[ClassFilters::Lower] = {u"OndraMouFiltr_0"};
    const Outcome o = RunChecked({u"remove-class-filter", u"OndraMouFiltr_0.inf", u"OndraMouFiltr_0"}, devices);
    EXPECT_EQ(o.exitCode, kSucceeded);
    EXPECT_EQ(Narrow(o.out), "devcon: took OndraMouFiltr_0 out of the class filters of " + Narrow(inf));
    EXPECT_EQ(devices.classFilters[ClassFilters::Upper], (std::vector<std::u16string>{u"mouclass", u"OtherFilter"}));
    EXPECT_TRUE(devices.classFilters[ClassFilters::Lower].empty());

    // Nothing to take: nothing is written.
    devices.filterWrites = 0;
    const Outcome again = RunChecked({u"remove-class-filter", inf, u"OndraMouFiltr_0"}, devices);
    EXPECT_EQ(again.exitCode, kSucceeded);
    EXPECT_EQ(Narrow(again.out), "devcon: OndraMouFiltr_0 is no class filter of " + Narrow(inf) + "; nothing changed");
    EXPECT_EQ(devices.filterWrites, 0u);

    for (const char* step : {"class", "read filters", "write filters"}) {
        FakeDevices failing;
        failing.classFilters[ClassFilters::Upper] = {u"mouclass", u"OndraMouFiltr_0"};
        failing.failures[step] = kAccessDenied;
        const Outcome f = RunChecked({u"remove-class-filter", inf, u"OndraMouFiltr_0"}, failing);
        EXPECT_EQ(f.exitCode, kStepFailed) << step;
    }
}

// Covers a first install and a repeated one. The second run must reuse the device, since another
// root device with the same ID would be a duplicate.
TEST(DevconInstall, MakesOneRootDeviceWithTheDriver) {
    FakeDevices devices;
    devices.present.push_back({u"HID\\Vid_04d9&Pid_2819", u"input.inf"});
    const Outcome o = RunChecked({u"install", u"OndraHid_0.inf", kRootId}, devices);
    EXPECT_EQ(o.exitCode, kSucceeded);
    EXPECT_EQ(Narrow(o.out),
              "devcon: installed " + Narrow(kInf) + " on a new root device with hardware ID " + Narrow(kRootId));
    ASSERT_EQ(devices.present.size(), 2u);
    EXPECT_EQ(devices.present[1].hardwareId, kRootId);
    EXPECT_EQ(devices.present[1].driverInf, kInf);
    // The unrelated device keeps its driver, because the install goes by hardware ID.
    EXPECT_EQ(devices.present[0].driverInf, u"input.inf");

    // Run again, it finds that device and makes no second one.
    devices.present[1].driverInf.clear();
    // The driver was cleared just before, so finding it set afterwards proves that the second run
    // installs it again and does not merely see the device and stop.
    const Outcome again = RunChecked({u"install", kInf, kRootId}, devices);
    EXPECT_EQ(again.exitCode, kSucceeded);
    EXPECT_EQ(Narrow(again.out), "devcon: a device with hardware ID " + Narrow(kRootId) +
                                     " was there already; installed " + Narrow(kInf) + " on it");
    ASSERT_EQ(devices.present.size(), 2u);
    EXPECT_EQ(devices.present[1].driverInf, kInf);
}

// A new device without a driver must not be left behind, so a failed install removes it. The error
// line names the driver failure first and then says how the removal went.
TEST(DevconInstall, AFailedDriverInstallTakesBackTheNewDevice) {
    FakeDevices devices;
    devices.failures["driver"] = kAccessDenied;
    const Outcome o = RunChecked({u"install", kInf, kRootId}, devices);
    EXPECT_EQ(o.exitCode, kStepFailed);
    EXPECT_EQ(Narrow(o.err), "devcon: installing the driver of " + Narrow(kInf) +
                                 " failed: Win32 error 5 (0x00000005): Access is denied; the new device was removed");
    EXPECT_TRUE(devices.present.empty());

    FakeDevices stuck;
    // Both steps fail with different errors, so the line must carry both: the user needs to know
    // the cause and that the device is still there.
    stuck.failures = {{"driver", kAccessDenied}, {"remove", kNoSuchDevinst}};
    const Outcome both = RunChecked({u"install", kInf, kRootId}, stuck);
    EXPECT_EQ(both.exitCode, kStepFailed);
    EXPECT_NE(Narrow(both.err).find("Access is denied; removing the new device failed too: Win32 error 3758096907 "
                                    "(0xE000020B)"),
              std::string::npos)
        << Narrow(both.err);

    // A device that was there before is the user's: it stays.
    FakeDevices earlier;
    earlier.present.push_back({kRootId, {}});
    earlier.failures["driver"] = kAccessDenied;
    const Outcome kept = RunChecked({u"install", kInf, kRootId}, earlier);
    EXPECT_EQ(kept.exitCode, kStepFailed);
    // Looks for "removed" because that word would appear if the tool had taken back a device it
    // did not create.
    EXPECT_EQ(Narrow(kept.err).find("removed"), std::string::npos);
    EXPECT_EQ(earlier.present.size(), 1u);
}

// Makes the steps before the driver install fail one at a time. All of them end in kStepFailed, so
// the text alone tells which step it was.
TEST(DevconInstall, EachFailingStepIsNamedWithItsError) {
    struct Case {
        std::string step;
        std::string says;
    };
    const Case cases[] = {
        {"class", "devcon: reading the setup class of " + Narrow(kInf) +
                      " failed: Win32 error 2 (0x00000002): The system cannot find the file specified"},
        {"count", "devcon: looking for devices with hardware ID " + Narrow(kRootId) +
                      " failed: Win32 error 5 (0x00000005): Access is denied"},
        {"create", "devcon: creating a root device with hardware ID " + Narrow(kRootId) +
                       " failed: Win32 error 5 (0x00000005): Access is denied"},
        {"register", "devcon: registering the new root device failed: Win32 error 3758096907 (0xE000020B)"},
    };
    for (const Case& c : cases) {
        FakeDevices devices;
        // Each step gets an error that tests another message form: "class" a text of two lines,
        // "register" a code without text, the others a plain one-line text.
        devices.failures[c.step] = c.step == "class"      ? kFileNotFound
                                   : c.step == "register" ? kNoSuchDevinst
                                                          : kAccessDenied;
        const Outcome o = RunChecked({u"install", kInf, kRootId}, devices);
        EXPECT_EQ(o.exitCode, kStepFailed) << c.step;
        // The two-line text arrives as "The system cannot find the file specified": the inner
        // break became a space, and the final period and break are gone.
        EXPECT_EQ(Narrow(o.err), c.says);
        EXPECT_TRUE(devices.present.empty()) << c.step;
    }
}

TEST(DevconUpdate, InstallsOnEveryPresentDeviceIncludingThoseStillComingUp) {
    FakeDevices devices;
    devices.present = {{kMouseId, u"msmouse.inf"}, {u"HID\\Vid_1bcf&Pid_05e3&Col01", {}}};
    // The collection an install just started is still being set up when the update runs.
    devices.pending = {{u"HID\\VID_1BCF&PID_05E3&COL02", u"msmouse.inf"}};
    const std::u16string inf = u"D:\\Setup Files\\OndraMouFiltr_0.inf";
    const Outcome o = RunChecked({u"update", u"OndraMouFiltr_0.inf", kMouseId}, devices);
    EXPECT_EQ(o.exitCode, kSucceeded);
    // Two devices match: present[0] and the pending one, whose ID differs only in case. Without
    // the wait, the pending one would be missed.
    EXPECT_EQ(Narrow(o.out), "devcon: installed " + Narrow(inf) + " on 2 devices with hardware ID " + Narrow(kMouseId));
    EXPECT_EQ(devices.present[0].driverInf, inf);
    // Col01 belongs to the same vendor and product but is another collection, so it must stay
    // without a driver.
    EXPECT_EQ(devices.present[1].driverInf, u"");
    EXPECT_EQ(devices.present[2].driverInf, inf);
    EXPECT_FALSE(devices.created);
}

// Unlike install, update does not create a missing device; finding none is a failure with its own
// message.
TEST(DevconUpdate, NoPresentDeviceOrAFailedInstallIsAFailure) {
    FakeDevices none;
    none.present = {{kRootId, kInf}};
    const Outcome missing = RunChecked({u"update", u"OndraMouFiltr_0.inf", kMouseId}, none);
    EXPECT_EQ(missing.exitCode, kStepFailed);
    EXPECT_EQ(Narrow(missing.err), "devcon: no present device has hardware ID " + Narrow(kMouseId));
    EXPECT_FALSE(none.created);

    FakeDevices refused;
    refused.present = {{kMouseId, u"msmouse.inf"}};
    refused.failures["driver"] = 0xE0000247u;
    const Outcome failed = RunChecked({u"update", kInf, kMouseId}, refused);
    EXPECT_EQ(failed.exitCode, kStepFailed);
    EXPECT_EQ(Narrow(failed.err),
              "devcon: installing the driver of " + Narrow(kInf) + " failed: Win32 error 3758096967 (0xE0000247)");
    EXPECT_EQ(refused.present[0].driverInf, u"msmouse.inf");
}

TEST(DevconOutcome, ARebootIsSaidWhenTheSystemAsksForOne) {
    for (const char16_t* command : {u"install", u"update"}) {
        FakeDevices devices;
        // The device exists beforehand, so install takes its path for a device already there and
        // both commands can share one setup.
        devices.present = {{kRootId, {}}};
        devices.driverNeedsReboot = true;
        const Outcome o = RunChecked({command, kInf, kRootId}, devices);
        EXPECT_EQ(o.exitCode, kSucceeded);
        const std::string out = Narrow(o.out);
        // The suffix is 30 characters long, so this compares exactly the end of the line. Needing
        // a reboot still counts as success.
        EXPECT_EQ(out.substr(out.size() - 30), "; a reboot is needed to finish") << out;
    }
    FakeDevices quiet;
    quiet.present = {{kRootId, {}}};
    EXPECT_EQ(Narrow(RunChecked({u"update", kInf, kRootId}, quiet).out).find("reboot"), std::string::npos);
}

// The virtual device's collections are devices of their own, some still being installed when
// secure runs: each present one gets the contract's descriptor and a restart; other devices and
// the root device's own ID (it has no collection prefix match) are left alone; a refusal is a
// failure that says how far it got.
TEST(DevconSecure, EveryCollectionOfTheVirtualDeviceGetsItsDescriptorAndARestart) {
    FakeDevices devices;
    devices.present = {{u"HID\\VID_1BCF&PID_05E3&Col01", {}}, {u"HID\\VID_045E&PID_0001", {}}};
    devices.pending = {{u"HID\\vid_1bcf&pid_05e3&Col02", {}}};
    Outcome o = RunChecked({u"secure", u"HID\\VID_1BCF&PID_05E3"}, devices);
    EXPECT_EQ(o.exitCode, kSucceeded) << Narrow(o.err);
    EXPECT_NE(o.out.find(u"secured 2 devices"), std::u16string::npos) << Narrow(o.out);
    for (const auto& d : devices.present) {
        const bool ours = DeviceIdStartsWith(d.hardwareId, u"HID\\VID_1BCF&PID_05E3");
        EXPECT_EQ(devices.security[d.hardwareId], ours ? std::u16string(kVirtualDeviceSecurity) : u"")
            << Narrow(d.hardwareId);
        EXPECT_EQ(devices.restarts[d.hardwareId], ours ? 1 : 0) << Narrow(d.hardwareId);
    }

    FakeDevices none;
    o = RunChecked({u"secure", u"HID\\VID_1BCF&PID_05E3"}, none);
    EXPECT_EQ(o.exitCode, kSucceeded);
    EXPECT_NE(o.out.find(u"nothing secured"), std::u16string::npos);

    FakeDevices refusing;
    refusing.present = {{u"HID\\VID_1BCF&PID_05E3&Col01", {}}};
    refusing.failures["secure"] = kAccessDenied;
    o = RunChecked({u"secure", u"HID\\VID_1BCF&PID_05E3"}, refusing);
    EXPECT_EQ(o.exitCode, kStepFailed);
    EXPECT_NE(o.err.find(u"Access is denied; secured 0 devices of 1"), std::u16string::npos) << Narrow(o.err);

    FakeDevices hostile;
    o = RunChecked({u"secure", u"HID\\VID 1BCF"}, hostile);
    EXPECT_EQ(o.exitCode, kUsage) << "a prefix is checked as an ID is";
}

} // namespace
} // namespace tw3::devcon
