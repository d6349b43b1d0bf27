// Output report 7: cycling or resetting the USB ports of matching hub children. The command acts
// only for an administrator's write, in a work item; the walk takes both hub drivers, asks only
// PDOs for properties, holds a reference on every device object it touches and bounds each request.
#include <string>

#include "tests/drivers/hid_fixture.h"

namespace tw3::vhid::testing {
namespace {

using kernel::host::FakeHubDevice;
using kernel::host::FakeHubDriver;

// Tests the port commands that output report 7 carries, against a fake hub. Command builds the
// report bytes and Hub describes one child device. PortCommandTest hands the address of hub_ to
// the fake kernel, so a test can change or replace the children and the next command sees it.
// Commands go in through Write, or straight to PortCommand when its own status matters, and each
// child records the control codes it received, which Hit turns into a list of indexes.
std::vector<uint8_t> Command(uint8_t op, uint8_t check, uint8_t flags, uint16_t vid, uint16_t pid, uint16_t rev,
                             size_t length = 30) {
    std::vector<uint8_t> b(length, 0);
    // The IDs are little-endian at bytes 6, 8 and 10: vendor 0x04D9 becomes 0xD9, 0x04.
    const uint8_t head[12] = {7,
                              op,
                              check,
                              0,
                              flags,
                              0,
                              static_cast<uint8_t>(vid),
                              static_cast<uint8_t>(vid >> 8),
                              static_cast<uint8_t>(pid),
                              static_cast<uint8_t>(pid >> 8),
                              static_cast<uint8_t>(rev),
                              static_cast<uint8_t>(rev >> 8)};
    // A length below 12 cuts the header short, which keeps the copy inside the vector and yields
    // the truncated command one case needs.
    std::memcpy(b.data(), head, length < 12 ? length : 12);
    return b;
}

FakeHubDevice Pdo(std::u16string id, bool propertyFails = false, uint32_t propertyBytes = 0, bool attached = true,
                  bool buildFails = false) {
    FakeHubDevice d;
    d.hardwareId = std::move(id);
    d.propertyFails = propertyFails;
    d.propertyBytes = propertyBytes;
    d.attached = attached;
    d.buildFails = buildFails;
    return d;
}

// The hub's own device object: asking it for a property is a bug check under the verifier, which the
// fake turns into a failed test.
FakeHubDevice Fdo() {
    FakeHubDevice d;
    d.pdo = false;
    d.hardwareId = u"USB\\VID_04D9&PID_2819&REV_0102";
    return d;
}

const auto kKeyboardCycle = Command('C', 'C', 0x03, 0x04D9, 0x2819, 0);

class PortCommandTest : public HidCoreTest {
protected:
    void SetUp() override {
        HidCoreTest::SetUp();
        ResetHubs();
        Writer(kernel::host::kConsoleSession, true);
    }
    void ResetHubs() {
        hubs_ = {
            {u"\\Driver\\usbhub",
             {
                 Fdo(),
                 Pdo(u"USB\\VID_04D9&PID_2819&REV_0102"),                  // the keyboard
                 Pdo(u"USB\\VID_04D9&PID_2819&REV_0200"),                  // the same model, another revision
                 Pdo(u"USB\\VID_04D9&PID_1111&REV_0102"),                  // same vendor, another product
                 Pdo(u"USB\\VID_1234&PID_2819&REV_0102"),                  // another vendor
                 Pdo(u"USB\\VID_04d9&PID_2819&REV_0102", false, 0, false), // nothing attached above it
             }},
            // An xHCI controller's hub: where the keyboard sits on current PCs.
            {u"\\Driver\\USBHUB3", {Fdo(), Fdo(), Pdo(u"USB\\VID_04D9&PID_2819&REV_0102&MI_00")}},
        };
        kernel::host::SetHubDrivers(&hubs_);
    }
    void TearDown() override {
        kernel::host::RunQueuedWork();
        HidCoreTest::TearDown();
        kernel::host::SetHubDrivers(nullptr);
    }
    FakeHubDevice& Usb2(size_t i) { return hubs_[0].devices[i]; }
    FakeHubDevice& Usb3(size_t i) { return hubs_[1].devices[i]; }
    // The devices that got a request, as "2:1" (USB 2 hub, device 1) or "3:2".
    std::vector<std::string> Hit() const {
        std::vector<std::string> hit;
        for (size_t h = 0; h < hubs_.size(); ++h) {
            for (size_t i = 0; i < hubs_[h].devices.size(); ++i) {
                if (!hubs_[h].devices[i].requests.empty())
                    hit.push_back(std::to_string(h + 2) + ":" + std::to_string(i));
            }
        }
        return hit;
    }
    void ClearRequests() {
        for (auto& h : hubs_) {
            for (auto& d : h.devices) d.requests.clear();
        }
    }
    std::vector<FakeHubDriver> hubs_;
};

TEST_F(PortCommandTest, MatchesTheFlaggedFieldsOnBothHubDrivers) {
    struct Case {
        const char* what;
        std::vector<uint8_t> command;
        std::vector<std::string> hit;
        uint32_t code;
    };
    const Case cases[] = {
        {"vendor and product, cycle", kKeyboardCycle, {"2:1", "2:2", "3:2"}, kIoctlUsbCyclePort},
        {"vendor and product, reset",
         Command('R', 'C', 0x03, 0x04D9, 0x2819, 0),
         {"2:1", "2:2", "3:2"},
         kIoctlUsbResetPort},
        {"vendor only",
         Command('C', 'C', 0x01, 0x04D9, 0xFFFF, 0xFFFF),
         {"2:1", "2:2", "2:3", "3:2"},
         kIoctlUsbCyclePort},
        {"product only", Command('C', 'C', 0x02, 0, 0x2819, 0), {"2:1", "2:2", "2:4", "3:2"}, kIoctlUsbCyclePort},
        {"with revision", Command('C', 'C', 0x13, 0x04D9, 0x2819, 0x0200), {"2:2"}, kIoctlUsbCyclePort},
        {"no device matches", Command('C', 'C', 0x03, 0x0001, 0x0002, 0), {}, 0},
        {"check byte is not C", Command('C', 'X', 0x03, 0x04D9, 0x2819, 0), {}, 0},
        {"neither C nor R", Command('Q', 'C', 0x03, 0x04D9, 0x2819, 0), {}, 0},
        {"shorter than 12 bytes", Command('C', 'C', 0x03, 0x04D9, 0x2819, 0, 11), {}, 0},
        {"revision only", Command('C', 'C', 0x10, 0, 0, 0x0102), {}, 0},
        {"no match flags", Command('C', 'C', 0x00, 0, 0, 0), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRequests();
        auto& w = Write(c.command);
        EXPECT_EQ(w.request.status, kernel::kSuccess) << "the write succeeds whatever the command does";
        EXPECT_EQ(w.request.information, c.command.size());
        EXPECT_EQ(Hit(), std::vector<std::string>{}) << "nothing is sent inside the write";
        kernel::host::RunQueuedWork();
        EXPECT_EQ(Hit(), c.hit);
        for (auto& h : hubs_) {
            for (auto& d : h.devices) {
                if (d.requests.empty()) continue;
                EXPECT_EQ(d.requests, std::vector<uint32_t>{c.code});
                EXPECT_EQ(d.lastTimeoutMs, kPortRequestTimeoutMs);
            }
        }
        auto& r = Read();
        EXPECT_EQ(r.request.completions, 0) << "report 7 queues no input report";
        kernel::host::Cancel(r.request);
    }
}

TEST_F(PortCommandTest, ActsOnlyForAnAdministrator) {
    Writer(kernel::host::kConsoleSession, false);
    kernel::host::TakeTraces();
    auto& w = Write(kKeyboardCycle);
    EXPECT_EQ(w.request.status, kernel::kSuccess);
    EXPECT_EQ(w.request.information, 30u);
    EXPECT_EQ(kernel::host::RunQueuedWork(), 1);
    EXPECT_EQ(Hit(), std::vector<std::string>{});
    const auto traces = kernel::host::TakeTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "port command ignored: the writer is not an administrator\n");

    Writer(kernel::host::kConsoleSession, true);
    Write(kKeyboardCycle);
    kernel::host::RunQueuedWork();
    EXPECT_EQ(Hit(), (std::vector<std::string>{"2:1", "2:2", "3:2"}));
}

TEST_F(PortCommandTest, OneCommandAtATimeAndNoWorkNoCommand) {
    Write(kKeyboardCycle);
    Write(kKeyboardCycle); // the first is still queued: this one is dropped
    EXPECT_EQ(kernel::host::QueuedWork(), 1);
    kernel::host::RunQueuedWork();
    EXPECT_EQ(Usb2(1).requests.size(), 1u);

    ClearRequests();
    kernel::host::FailWorkAllocation(true);
    EXPECT_EQ(Write(kKeyboardCycle).request.status, kernel::kSuccess);
    kernel::host::FailWorkAllocation(false);
    EXPECT_EQ(kernel::host::QueuedWork(), 0);
    EXPECT_EQ(Hit(), std::vector<std::string>{});
    Write(kKeyboardCycle);
    kernel::host::RunQueuedWork();
    EXPECT_EQ(Usb2(1).requests.size(), 1u) << "a dropped command leaves the next one free to run";
}

TEST_F(PortCommandTest, TracesTheCommandAndReportsTheLastMatch) {
    Usb3(2).requestStatus = static_cast<kernel::Status>(0xC0000010);
    EXPECT_EQ(PortCommand(kKeyboardCycle.data(), 30), static_cast<kernel::Status>(0xC0000010));
    Usb3(2).requestStatus = kernel::kSuccess;
    Usb2(1).requestStatus = kernel::kUnsuccessful;
    EXPECT_EQ(PortCommand(kKeyboardCycle.data(), 30), kernel::kSuccess);

    const auto traces = kernel::host::TakeTraces();
    ASSERT_EQ(traces.size(), 2u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "CycleResetDevice++: %x %x %x\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(kKeyboardCycle.data())), 30u, 'C');
    EXPECT_EQ(traces[0], expected);

    hubs_.resize(1);
    hubs_[0].name = u"\\Driver\\USBHUB3";
    EXPECT_EQ(PortCommand(kKeyboardCycle.data(), 30), kernel::kSuccess) << "an xHCI hub alone is walked";
    kernel::host::SetHubDrivers(nullptr);
    EXPECT_EQ(PortCommand(kKeyboardCycle.data(), 30), kernel::kUnsuccessful) << "no hub driver";
    kernel::host::SetHubDrivers(&hubs_);
}

TEST_F(PortCommandTest, SkipsDevicesItCannotReadOrReach) {
    hubs_[0].devices = {
        Pdo(u"USB\\VID_04D9&PID_2819&REV_0102", true),                 // property read fails
        Pdo(u"USB\\VID_04D9&PID_2819"),                                // too short for a revision
        Pdo(u"USB\\VID_04D9&PID_2819&REV_01", false, 0),               // 28 characters
        Pdo(u"USB\\VID_04D9&PID_2819&REV_0102", false, 40),            // property claims only 20 characters
        Pdo(u"USB\\VID_04D9&PID_2819&REV_0102", false, 0, true, true), // request cannot be built
    };
    hubs_[1].devices = {Fdo()};
    EXPECT_EQ(PortCommand(kKeyboardCycle.data(), 30), kernel::kUnsuccessful);
    EXPECT_EQ(Hit(), std::vector<std::string>{});
}

// A hub request that never completes is cancelled after the bound and waited out; the walk goes on.
TEST_F(PortCommandTest, HungRequestIsCancelledAfterTheBound) {
    Usb2(1).hangs = true;
    EXPECT_EQ(PortCommand(kKeyboardCycle.data(), 30), kernel::kSuccess) << "the last match answered";
    EXPECT_TRUE(Usb2(1).cancelled);
    EXPECT_EQ(Usb2(1).lastTimeoutMs, 5000u);
    EXPECT_EQ(Hit(), (std::vector<std::string>{"2:1", "2:2", "3:2"}));
    Usb3(2).hangs = true;
    EXPECT_EQ(PortCommand(kKeyboardCycle.data(), 30), kernel::kIoTimeout);
}

// Devices unplugged and plugged while the walk runs: the referenced list stays valid (the fake
// fails any use of a device object nobody references), a device gone since the list was taken gets
// no request through, and every reference is given back.
TEST_F(PortCommandTest, UnplugAndPlugDuringTheWalk) {
    struct Case {
        const char* what;
        int atCall;    // the hub service call after which the change happens
        size_t device; // in the USB 2 hub's list
        bool plug;     // plug a device in instead of pulling one out
        std::vector<std::string> hit;
    };
    const Case cases[] = {
        // Call 1 references the USB 2 hub, 2 asks the list's size, 3 takes it, 4 reads device 1.
        {"the keyboard goes just after its property was read", 4, 1, false, {"2:2", "3:2"}},
        {"the next device goes before it is reached", 4, 2, false, {"2:1", "3:2"}},
        {"a device goes between the size and the list", 2, 2, false, {"2:1", "3:2"}},
        {"a device comes between the size and the list", 2, 6, true, {"2:1", "2:2", "2:6", "3:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetHubs();
        FakeHubDevice late = Pdo(u"USB\\VID_04D9&PID_2819&REV_0300");
        late.present = false;
        hubs_[0].devices.push_back(late);
        kernel::host::SetHubDrivers(&hubs_);
        kernel::host::SetHubCallHook([this, &c](int call) {
            if (call != c.atCall) return;
            if (c.plug) {
                Usb2(c.device).present = true;
            } else {
                kernel::host::Unplug(Usb2(c.device));
            }
        });
        PortCommand(kKeyboardCycle.data(), 30);
        EXPECT_EQ(Hit(), c.hit);
        EXPECT_EQ(kernel::host::Leftovers(), "");
    }
}

TEST(HardwareId, ParsesFourCharacterFields) {
    struct Case {
        std::u16string text;
        bool ok;
        UsbIdentity id;
    };
    // The fields are found by position, and text after the thirtieth character is ignored, as
    // &MI_00 shows. A character up to '?' counts as its distance from '0': ':' is 0x3A - 0x30 =
    // 10, so ":;<?" reads as 0xABCF.
    const Case cases[] = {
        {u"USB\\VID_1BCF&PID_05E3&REV_0100", true, {0x1BCF, 0x05E3, 0x0100}},
        {u"USB\\VID_1bcf&PID_05e3&REV_0100&MI_00", true, {0x1BCF, 0x05E3, 0x0100}},
        // Characters up to '?' count on from '9'; anything else counts 0.
        {u"USB\\VID_:;<?&PID_G0z-&REV_ffff", true, {0xABCF, 0x0000, 0xFFFF}},
        {u"USB\\VID_1BCF&PID_05E3&REV_010", false, {}},
        {u"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // The filler matches none of the expected values, so a field the parser forgot to write is
        // noticed.
        UsbIdentity id{0xAAAA, 0xAAAA, 0xAAAA};
        EXPECT_EQ(ParseHardwareId(c.text.data(), c.text.size(), &id), c.ok);
        // After a failed parse the output fields are not compared, so callers have no promise
        // about their contents.
        if (!c.ok) continue;
        EXPECT_EQ(id.vendorId, c.id.vendorId);
        EXPECT_EQ(id.productId, c.id.productId);
        EXPECT_EQ(id.revision, c.id.revision);
    }
}

} // namespace
} // namespace tw3::vhid::testing
