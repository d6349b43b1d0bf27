// Output report 7: cycling or resetting the USB ports of matching hub children.
#include <string>

#include "tests/drivers/hid_fixture.h"

namespace tw3::vhid::testing {
namespace {

using kernel::host::FakeHubDevice;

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

// A non-zero propertyBytes sets the size the property claims to have, in bytes: 40 stands for 20
// UTF-16 characters. The other flags each make one step of reaching the device fail.
FakeHubDevice Hub(std::u16string id, bool propertyFails = false, uint32_t propertyBytes = 0, bool attached = true,
                  bool buildFails = false) {
    FakeHubDevice d;
    d.hardwareId = std::move(id);
    d.propertyFails = propertyFails;
    d.propertyBytes = propertyBytes;
    d.attached = attached;
    d.buildFails = buildFails;
    return d;
}

class PortCommandTest : public HidCoreTest {
protected:
    void SetUp() override {
        HidCoreTest::SetUp();
        // Indexes 1 to 3 each differ from index 0 in a single field, so the list of hits shows
        // which fields were compared. Index 4 has the same identity in lower-case hex but is not
        // attached, and no case may hit it.
        hub_ = {
            Hub(u"USB\\VID_04D9&PID_2819&REV_0102"),                  // the keyboard
            Hub(u"USB\\VID_04D9&PID_2819&REV_0200"),                  // the same model, another revision
            Hub(u"USB\\VID_04D9&PID_1111&REV_0102"),                  // same vendor, another product
            Hub(u"USB\\VID_1234&PID_2819&REV_0102"),                  // another vendor
            Hub(u"USB\\VID_04d9&PID_2819&REV_0102", false, 0, false), // nothing attached above it
        };
        kernel::host::SetHub(&hub_);
    }
    void TearDown() override {
        // The fake kernel holds a pointer to hub_, so it is withdrawn before the vector goes away
        // with the test.
        kernel::host::SetHub(nullptr);
        HidCoreTest::TearDown();
    }
    std::vector<size_t> Hit() const {
        std::vector<size_t> hit;
        for (size_t i = 0; i < hub_.size(); ++i) {
            if (!hub_[i].requests.empty()) hit.push_back(i);
        }
        return hit;
    }
    std::vector<FakeHubDevice> hub_;
};

TEST_F(PortCommandTest, MatchesTheFlaggedFields) {
    struct Case {
        const char* what;
        std::vector<uint8_t> command;
        std::vector<size_t> hit;
        uint32_t code;
    };
    // Flag 0x01 compares the vendor, 0x02 the product and 0x10 the revision; unflagged fields are
    // ignored, as the 0xFFFF values show. 0x13 sets all three and leaves index 1 alone. The
    // revision flag without the other two selects nothing, and neither does an empty flag byte.
    const Case cases[] = {
        {"vendor and product, cycle", Command('C', 'C', 0x03, 0x04D9, 0x2819, 0), {0, 1}, kIoctlUsbCyclePort},
        {"vendor and product, reset", Command('R', 'C', 0x03, 0x04D9, 0x2819, 0), {0, 1}, kIoctlUsbResetPort},
        {"vendor only", Command('C', 'C', 0x01, 0x04D9, 0xFFFF, 0xFFFF), {0, 1, 2}, kIoctlUsbCyclePort},
        {"product only", Command('C', 'C', 0x02, 0, 0x2819, 0), {0, 1, 3}, kIoctlUsbCyclePort},
        {"with revision", Command('C', 'C', 0x13, 0x04D9, 0x2819, 0x0200), {1}, kIoctlUsbCyclePort},
        {"no device matches", Command('C', 'C', 0x03, 0x0001, 0x0002, 0), {}, 0},
        {"check byte is not C", Command('C', 'X', 0x03, 0x04D9, 0x2819, 0), {}, 0},
        {"neither C nor R", Command('Q', 'C', 0x03, 0x04D9, 0x2819, 0), {}, 0},
        {"shorter than 12 bytes", Command('C', 'C', 0x03, 0x04D9, 0x2819, 0, 11), {}, 0},
        {"revision only", Command('C', 'C', 0x10, 0, 0, 0x0102), {}, 0},
        {"no match flags", Command('C', 'C', 0x00, 0, 0, 0), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The children keep their requests between commands, so they are cleared or earlier hits
        // would count again.
        for (auto& d : hub_) d.requests.clear();
        auto& w = Write(c.command);
        EXPECT_EQ(w.request.status, kernel::kSuccess) << "the write succeeds whatever the command does";
        // Report 7 counts its whole length, ID included, even for the 11-byte command that is
        // ignored.
        EXPECT_EQ(w.request.information, c.command.size());
        EXPECT_EQ(Hit(), c.hit);
        // Comparing the whole list also proves that each matching device got a single request.
        for (size_t i : c.hit) EXPECT_EQ(hub_[i].requests, std::vector<uint32_t>{c.code});
        auto& r = Read();
        EXPECT_EQ(r.request.completions, 0) << "report 7 queues no input report";
        kernel::host::Cancel(r.request);
    }
}

TEST_F(PortCommandTest, TracesTheCommandAndReportsTheLastMatch) {
    const auto command = Command('C', 'C', 0x03, 0x04D9, 0x2819, 0);
    // Both index 0 and index 1 match. The result is that of the later one, and the swap below
    // shows that an earlier failure is hidden by a later success.
    hub_[1].requestStatus = static_cast<kernel::Status>(0xC0000010);
    EXPECT_EQ(PortCommand(command.data(), 30), static_cast<kernel::Status>(0xC0000010));
    hub_[0].requestStatus = kernel::kUnsuccessful;
    hub_[1].requestStatus = kernel::kSuccess;
    EXPECT_EQ(PortCommand(command.data(), 30), kernel::kSuccess);

    // Taken before the call without a hub, so that exactly the two commands above are counted.
    const auto traces = kernel::host::TakeTraces();
    ASSERT_EQ(traces.size(), 2u);
    char expected[64];
    // The trace prints the low 32 bits of the buffer address, then the length and the operation,
    // all in hex: 30 appears as 1e and 'C' as 43.
    std::snprintf(expected, sizeof expected, "CycleResetDevice++: %x %x %x\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(command.data())), 30u, 'C');
    EXPECT_EQ(traces[0], expected);

    kernel::host::SetHub(nullptr);
    EXPECT_EQ(PortCommand(command.data(), 30), kernel::kUnsuccessful) << "no hub driver";
}

TEST_F(PortCommandTest, SkipsDevicesItCannotReadOrReach) {
    // A full ID has 30 characters: USB\VID_, four digits, &PID_, four digits, &REV_, four digits.
    // Shorter ones are skipped although the command below does not compare the revision.
    hub_ = {
        Hub(u"USB\\VID_04D9&PID_2819&REV_0102", true),                 // property read fails
        Hub(u"USB\\VID_04D9&PID_2819"),                                // too short for a revision
        Hub(u"USB\\VID_04D9&PID_2819&REV_01", false, 0),               // 28 characters
        Hub(u"USB\\VID_04D9&PID_2819&REV_0102", false, 40),            // property claims only 20 characters
        Hub(u"USB\\VID_04D9&PID_2819&REV_0102", false, 0, true, true), // request cannot be built
    };
    const auto command = Command('C', 'C', 0x03, 0x04D9, 0x2819, 0);
    // With no device taking the request, the result is kUnsuccessful, the same as without a hub
    // driver.
    EXPECT_EQ(PortCommand(command.data(), 30), kernel::kUnsuccessful);
    EXPECT_EQ(Hit(), std::vector<size_t>{});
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
