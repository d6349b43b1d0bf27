// The descriptors are what Windows builds the device from: walk the report descriptor as a HID
// parser would and check that it yields the collections and report sizes the injection library and
// the mouse filter rely on.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/drivers/hid_fixture.h"

namespace tw3::vhid::testing {
namespace {

// Checks the byte tables and PnP answers that a virtual HID device gives to Windows. One group
// reads the tables directly: WalkReports decodes the report descriptor into ReportBits per report
// ID, and fixed offsets pin the range items it skips. A second group sends descriptor, attribute
// and feature requests through DeviceControl and compares status, byte count and the bytes around
// the copy. The rest compares hardware IDs with the setup files and drives QueryId, OnPnp and
// StartCompleted, where each PnP step starts from the state the previous one left in device_.
struct ReportBits {
    unsigned input = 0;
    unsigned output = 0;
    uint32_t usagePage = 0; // of the application collection the report sits in
    uint32_t usage = 0;
};

// A short-item walker: global report size/count/ID/usage page, application collections, and the bit
// totals of every input and output main item per report ID.
std::map<int, ReportBits> WalkReports(const uint8_t* d, size_t n, int* depthAtEnd) {
    std::map<int, ReportBits> reports;
    unsigned size = 0, count = 0, page = 0, lastUsage = 0;
    uint32_t appPage = 0, appUsage = 0;
    // ID 0 stands for "no report ID yet". A main item ahead of the first report ID would be booked
    // under reports[0], and the extra map entry would fail the size check in the caller.
    int id = 0, depth = 0;
    size_t i = 0;
    while (i < n) {
        const uint8_t prefix = d[i];
        // The low two bits of a short item's prefix give its data length, but the code 3 means
        // four bytes, not three.
        const size_t len = (prefix & 3) == 3 ? 4 : (prefix & 3);
        EXPECT_LE(i + 1 + len, n) << "item at " << i << " runs past the end";
        uint32_t v = 0;
        // Item data is little-endian: 0x06 0x00 0xFF yields 0x00 | 0xFF << 8 = 0xFF00, the vendor
        // usage page.
        for (size_t k = 0; k < len; ++k) v |= static_cast<uint32_t>(d[i + 1 + k]) << (8 * k);
        // Masking off the length bits leaves tag and type, so 0x05 and 0x06 both arrive at the
        // usage page case whether the page takes one byte or two.
        switch (prefix & 0xFC) {
        case 0x04: page = v; break;
        case 0x08: lastUsage = v; break;
        case 0x74: size = v; break;
        case 0x94: count = v; break;
        case 0x84:
            id = static_cast<int>(v);
            // The page and usage are copied when the ID item is met, so the application collection
            // has to open before its report ID for these fields to be right.
            reports[id].usagePage = appPage;
            reports[id].usage = appUsage;
            break;
        // A report is usually made of several main items, hence the sum. Size and count are global
        // items and stay in force until changed: size 8 with count 29 adds 232 bits.
        case 0x80: reports[id].input += size * count; break;
        case 0x90: reports[id].output += size * count; break;
        case 0xA0:
            // Collection type 1 is an application collection. Nested collections of other types
            // count towards the depth but must not replace the page and usage the report is filed
            // under.
            if (v == 1) {
                appPage = page;
                // The usage is saved here because usages inside the collection will overwrite
                // lastUsage before the caller sees the result.
                appUsage = lastUsage;
            }
            ++depth;
            break;
        case 0xC0: --depth; break;
        default: break;
        }
        // One prefix byte plus its data. Unknown items are stepped over by the same rule, so the
        // walk stays aligned on item boundaries.
        i += 1 + len;
    }
    *depthAtEnd = depth;
    return reports;
}

TEST(HidDescriptor, HidDescriptorNamesTheReportDescriptor) {
    EXPECT_EQ(kHidDescriptor[0], 9);
    EXPECT_EQ(kHidDescriptor[1], 0x21);
    EXPECT_EQ(kHidDescriptor[2] | (kHidDescriptor[3] << 8), 0x0100);
    EXPECT_EQ(kHidDescriptor[5], 1);
    EXPECT_EQ(kHidDescriptor[6], 0x22);
    // The length field is a little-endian pair in the last two bytes. For a descriptor of 329
    // bytes it must hold 0x49 0x01, and it has to be updated whenever the report descriptor grows
    // or shrinks.
    EXPECT_EQ(static_cast<size_t>(kHidDescriptor[7] | (kHidDescriptor[8] << 8)), kReportDescriptorSize);
}

TEST(HidDescriptor, ReportDescriptorYieldsTheSevenReports) {
    // Starts at a value that fails the balance check, so the zero has to come from the walk
    // itself.
    int depth = -1;
    auto reports = WalkReports(kReportDescriptor, kReportDescriptorSize, &depth);
    EXPECT_EQ(depth, 0) << "collections are balanced";
    struct Expected {
        int id;
        unsigned inputBytes, outputBytes; // without the ID byte
        uint32_t page, usage;
    };
    // Sizes leave out the ID byte: reports 6 and 7 have 29 bytes here and are 30 bytes long on the
    // wire, the length the loop-back and port tests send.
    const Expected expected[] = {
        {1, 1, 0, 0x01, 0x80}, {2, 9, 0, 0x01, 0x02},  {3, 9, 0, 0x01, 0x02},  {4, 28, 0, 0x01, 0x06},
        {5, 2, 0, 0x0C, 0x01}, {6, 29, 29, 0xFF00, 1}, {7, 29, 29, 0xFF00, 2},
    };
    // Fatal on purpose: with an equal count and at() below, a missing ID cannot hide behind an
    // unexpected one.
    ASSERT_EQ(reports.size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const auto& r = reports.at(e.id);
        EXPECT_EQ(r.input, e.inputBytes * 8);
        EXPECT_EQ(r.output, e.outputBytes * 8);
        EXPECT_EQ(r.usagePage, e.page);
        EXPECT_EQ(r.usage, e.usage);
    }
}

// Spot checks of the items that set ranges: the absolute mouse's 0..32767 axes against the relative
// mouse's signed ones, and the keyboard's unsigned 0xFF maximum.
TEST(HidDescriptor, RangeItemsSitWhereTheyBelong) {
    struct At {
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // WalkReports ignores logical and physical ranges, so these bytes are pinned by position. 0x36
    // 0x01 0x80 is a physical minimum of 0x8001, which is -32767 as a signed 16-bit value. The
    // last entry starts at 326 and is three bytes long, ending exactly at 329. Inserting an item
    // into the descriptor shifts the offsets after it.
    const At items[] = {
        {0, {0x05, 0x01, 0x09, 0x80}},
        {69, {0x36, 0x01, 0x80, 0x46, 0xFF, 0x7F}},
        {93, {0x36, 0x00, 0x00}},
        {175, {0x36, 0x01, 0x80}},
        {191, {0x81, 0x06}},
        {109, {0x81, 0x02}},
        {211, {0x25, 0xFF}},
        {230, {0x2A, 0xFF, 0xFF, 0x15, 0x00, 0x26, 0xFF, 0xFF}},
        {245, {0x06, 0x00, 0xFF, 0x09, 0x01}},
        {265, {0x96, 0x1D, 0x00, 0x91, 0x00}},
        {326, {0x81, 0x00, 0xC0}},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.offset);
        // Must stop the test before the vector below is built from pointers beyond the table.
        ASSERT_LE(item.offset + item.bytes.size(), kReportDescriptorSize);
        EXPECT_EQ(
            std::vector<uint8_t>(kReportDescriptor + item.offset, kReportDescriptor + item.offset + item.bytes.size()),
            item.bytes);
    }
}

// The copy is the smaller of buffer length and table size: 4 of 9 bytes is a success, and 1000
// bytes of room still yields 329. Zero length is the one refused case.
TEST_F(HidCoreTest, DescriptorRequestsCopyWhatFits) {
    struct Case {
        uint32_t code;
        uint32_t length;
        kernel::Status status;
        uintptr_t copied;
    };
    const Case cases[] = {
        {kIoctlGetDeviceDescriptor, 0, kernel::kBufferTooSmall, 0},
        {kIoctlGetDeviceDescriptor, 4, kernel::kSuccess, 4},
        {kIoctlGetDeviceDescriptor, 64, kernel::kSuccess, 9},
        {kIoctlGetReportDescriptor, 0, kernel::kBufferTooSmall, 0},
        {kIoctlGetReportDescriptor, 100, kernel::kSuccess, 100},
        {kIoctlGetReportDescriptor, 329, kernel::kSuccess, 329},
        {kIoctlGetReportDescriptor, 1000, kernel::kSuccess, 329},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code << std::dec << " length " << c.length);
        // The eight spare bytes keep out[c.copied] a valid index even when the copy fills the
        // whole length, or when the length is zero.
        std::vector<uint8_t> out(c.length + 8, 0xEE);
        Request r;
        r.controlCode = c.code;
        r.userBuffer = out.data();
        r.outputLength = c.length;
        EXPECT_EQ(DeviceControl(device_, &r), c.status);
        EXPECT_EQ(r.completions, 1);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.information, c.copied);
        const uint8_t* source = c.code == kIoctlGetDeviceDescriptor ? kHidDescriptor : kReportDescriptor;
        EXPECT_EQ(0, std::memcmp(out.data(), source, c.copied));
        EXPECT_EQ(out[c.copied], 0xEE) << "nothing written past the copy";
    }
}

// Unlike the descriptors, attributes are not truncated: 31 bytes are refused with the buffer
// untouched, while 40 bytes are accepted and 32 reported.
TEST_F(HidCoreTest, AttributesNeedThirtyTwoBytes) {
    std::vector<uint8_t> out(40, 0xEE);
    Request shortRequest;
    shortRequest.controlCode = kIoctlGetDeviceAttributes;
    shortRequest.userBuffer = out.data();
    shortRequest.outputLength = 31;
    EXPECT_EQ(DeviceControl(device_, &shortRequest), kernel::kBufferTooSmall);
    EXPECT_EQ(out[0], 0xEE);

    Request r;
    r.controlCode = kIoctlGetDeviceAttributes;
    r.userBuffer = out.data();
    r.outputLength = 40;
    EXPECT_EQ(DeviceControl(device_, &r), kernel::kSuccess);
    EXPECT_EQ(r.information, 32u);
    DeviceAttributes a;
    std::memcpy(&a, out.data(), sizeof a);
    EXPECT_EQ(a.size, 32u);
    EXPECT_EQ(a.vendorId, 0x1BCF);
    EXPECT_EQ(a.productId, 0x05E3);
    EXPECT_EQ(a.versionNumber, 0x0100);
    // Index 32 is the first byte after the structure, so the filler there shows that the surplus
    // room was left alone.
    EXPECT_EQ(out[32], 0xEE);
}

// A feature request is judged by its code and by whether the report length is zero. The
// information count stays 0 even on success.
TEST_F(HidCoreTest, FeaturesAcceptAnyBufferAndOtherCodesAreRefused) {
    struct Case {
        uint32_t code;
        uint32_t reportLength;
        kernel::Status status;
    };
    const Case cases[] = {
        {kIoctlSetFeature, 0, kernel::kBufferTooSmall},
        {kIoctlSetFeature, 30, kernel::kSuccess},
        {kIoctlGetFeature, 0, kernel::kBufferTooSmall},
        {kIoctlGetFeature, 1, kernel::kSuccess},
        {kIoctlActivateDevice, 30, kernel::kNotSupported},
        {kIoctlDeactivateDevice, 30, kernel::kNotSupported},
        {kIoctlGetString, 30, kernel::kNotSupported},
        {kIoctlSetOutputReport, 30, kernel::kNotSupported},
        {0x12345, 30, kernel::kNotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code);
        // Laid out like a cycle command, 'C' 'C' with match flags 3, so that handing it to the
        // port code could show up as a trace in the last check.
        uint8_t report[30] = {7, 'C', 'C', 0, 3};
        TransferPacket packet{report, c.reportLength, 7};
        Request r;
        r.controlCode = c.code;
        r.userBuffer = &packet;
        EXPECT_EQ(DeviceControl(device_, &r), c.status);
        EXPECT_EQ(r.completions, 1);
        EXPECT_EQ(r.information, 0u);
    }
    EXPECT_TRUE(kernel::host::TakeTraces().empty()) << "a feature report is never a port command";
}

TEST(HidIdentity, ChildIdsAreOneMultiString) {
    // The text has 21 characters. With three zero units it fills 24 units, or 48 bytes; a
    // multi-string needs the terminator of its last string and one more zero after it.
    const char16_t expected[] = u"HID\\Vid_1bcf&Pid_05e3";
    EXPECT_EQ(sizeof kIdMultiString, 48u);
    // Subtracting 2 drops the literal's own terminator, leaving 42 bytes of text to compare.
    EXPECT_EQ(0, std::memcmp(kIdMultiString.units, expected, sizeof expected - 2));
    for (size_t i = 21; i < 24; ++i) EXPECT_EQ(kIdMultiString.units[i], 0) << i;
}

// The setup files are text the build copies as they are: they must name the same devices as the code.
TEST(HidIdentity, SetupFilesNameTheIdsOfTheCode) {
    auto read = [](const char* path) {
        std::ifstream in(std::string(TW3_SOURCE_DIR) + "/" + path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    auto narrow = [](const char16_t* t) {
        std::string s;
        for (; *t; ++t) s += static_cast<char>(*t);
        return s;
    };
    const std::string minidriver = read("drivers/virtual_hid/OndraHid_0.inf");
    const std::string filter = read("drivers/mouse_filter/OndraMouFiltr_0.inf");
    ASSERT_FALSE(minidriver.empty());
    ASSERT_FALSE(filter.empty());
    EXPECT_NE(minidriver.find(", " + narrow(kVirtualRootHardwareId)), std::string::npos);
    const auto mouse = HidHardwareId<1>(kVirtualVendorId, kVirtualProductId, u"&Col02");
    EXPECT_EQ(narrow(mouse.Text()), "HID\\Vid_1bcf&Pid_05e3&Col02");
    EXPECT_NE(filter.find(", " + narrow(mouse.Text())), std::string::npos);
    // Both secure what they install with the contract's descriptor, on the whole stack.
    for (const std::string* inf : {&minidriver, &filter}) {
        EXPECT_NE(inf->find("HKR,,Security,,\"" + narrow(kVirtualDeviceSecurity) + "\""), std::string::npos);
        EXPECT_NE(inf->find("HKR,,DeviceCharacteristics,0x10001,0x100"), std::string::npos);
    }
}

TEST(HidIdentity, QueryIdAnswersDeviceAndHardwareIdsOnly) {
    const long before = kernel::host::OutstandingBlocks();
    for (uint32_t type : {kBusQueryDeviceId, kBusQueryHardwareIds}) {
        void* ids = nullptr;
        bool handled = false;
        EXPECT_EQ(QueryId(type, &ids, &handled), kernel::kSuccess);
        ASSERT_TRUE(handled);
        ASSERT_NE(ids, nullptr);
        EXPECT_EQ(0, std::memcmp(ids, kIdMultiString.units, 48));
        // On success the caller owns the returned block and frees it with the pool tag; the block
        // count at the end of the test depends on it.
        kernel::PoolFree(ids, kPoolTag);
    }
    for (uint32_t type : {2u, 3u, 5u}) { // compatible IDs, instance ID, container ID
        // Both outputs start with wrong values, so the checks prove that QueryId clears them for a
        // type it does not answer.
        void* ids = reinterpret_cast<void*>(1);
        bool handled = true;
        QueryId(type, &ids, &handled);
        EXPECT_FALSE(handled) << type;
        EXPECT_EQ(ids, nullptr);
    }
    kernel::host::FailAllocationsAfter(0);
    void* ids = nullptr;
    bool handled = false;
    EXPECT_EQ(QueryId(kBusQueryHardwareIds, &ids, &handled), kernel::kInsufficientResources);
    // A failed allocation still counts as handled, so the caller can tell an error from an ID type
    // that is left to others.
    EXPECT_TRUE(handled);
    EXPECT_EQ(ids, nullptr);
    // This test has no fixture to restore the allocator, so it must do so before it ends.
    kernel::host::FailAllocationsAfter(-1);
    EXPECT_EQ(kernel::host::OutstandingBlocks(), before);
}

TEST_F(HidCoreTest, PnpStatesFollowTheRequests) {
    using S = PnpState;
    using A = PnpAction;
    struct Step {
        uint8_t minor;
        A action;
        S state;
        S previous;
    };
    // From added through a cancelled stop and a cancelled removal to the removal itself.
    const Step steps[] = {
        {kPnpQueryStopDevice, A::PassDownSuccess, S::StopPending, S::Added},
        {kPnpCancelStopDevice, A::PassDownSuccess, S::Added, S::Added},
        {kPnpQueryRemoveDevice, A::PassDownSuccess, S::RemovePending, S::Added},
        {kPnpCancelRemoveDevice, A::PassDownSuccess, S::Added, S::Added},
        {kPnpStopDevice, A::PassDownSuccess, S::Stopped, S::Added},
        {0x07 /* query relations */, A::PassDown, S::Stopped, S::Added},
        {kPnpQueryId, A::QueryId, S::Stopped, S::Added},
        {kPnpSurpriseRemoval, A::PassDownSuccess, S::SurpriseRemoved, S::Stopped},
        {kPnpRemoveDevice, A::PassDownSuccess, S::Removed, S::SurpriseRemoved},
    };
    // A start has two halves: OnPnp asks for it, and the state and descriptor pointers change in
    // StartCompleted once the outcome is known.
    EXPECT_EQ(OnPnp(device_, kPnpStartDevice), A::Start);
    StartCompleted(device_, kernel::kUnsuccessful);
    EXPECT_EQ(device_.pnpState, S::Added) << "a failed start changes nothing";
    EXPECT_EQ(device_.reportDescriptor, nullptr);
    StartCompleted(device_, kernel::kSuccess);
    EXPECT_EQ(device_.pnpState, S::Started);
    EXPECT_EQ(device_.reportDescriptor, kReportDescriptor);
    EXPECT_EQ(0, std::memcmp(device_.hidDescriptor, kHidDescriptor, 9));
    // Winds the device back from Started, because the table below expects Added as the state its
    // cancel steps return to.
    device_.previousPnpState = S::Added;
    device_.pnpState = S::Added;
    // The order of the rows matters. A query saves the current state as previous, and its cancel
    // restores it: Added, StopPending, Added. Surprise removal from Stopped therefore records
    // Stopped, while requests that are merely passed down change neither field.
    for (const auto& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.minor));
        EXPECT_EQ(OnPnp(device_, s.minor), s.action);
        EXPECT_EQ(device_.pnpState, s.state);
        EXPECT_EQ(device_.previousPnpState, s.previous);
    }
}

} // namespace
} // namespace tw3::vhid::testing
