// Crelink's own core over the simulated collections: the selectors of the suite's callers find the
// virtual device and the keyboard, writes reach the minidriver core or the LED record, and a
// delivered macro key reaches the standing read's callback before the delivery returns.
#include <gtest/gtest.h>

#include <atomic>

#include "common/checksum.h"
#include "common/crelink_notification.h"
#include "common/protocol.h"
#include "libs/crelink/crelink_library.h"
#include "sim/hid/simulated_port.h"
#include "tests/sim/recording_sink.h"

namespace tw3::simhid::testing {
namespace {

// Runs the Crelink library over a SimulatedPort, which passes injected reports to a VirtualDevice
// and records LED reports itself. Injected writes come out in the RecordingSink; macro keys go the
// other way, from DeliverMacroKey through a standing read to a callback. The callbacks are plain
// functions, so they share gSeen and gLibrary with the tests, and gSeen is atomic because the
// library reads reports on a thread of its own.
struct Seen {
    std::atomic<int> reports{0};
    std::atomic<uint32_t> tag{0};
    std::atomic<uint16_t> value{0xFFFF};
};
Seen gSeen;
// Bounds the wait for Crelink's reader thread to open its collection; met at once in practice.
constexpr std::chrono::seconds kOpening(10);
crelink::CrelinkLibrary* gLibrary = nullptr;

// Check sums take the callback as a 32-bit value. The cast goes through uintptr_t, since a pointer
// can't be cast straight to a narrower integer; in a 64-bit build the upper half is dropped.
uint32_t Address(CrelinkCallback callback) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(callback)); }

int TW3_STDCALL OnReport(void* notification) {
    const auto* n = static_cast<const CrelinkNotification*>(notification);
    if (n->kind != kNotifyReportReceived) return 1;
    gSeen.tag = n->request->tag;
    const uint8_t* b = n->request->transfer->bytes;
    gSeen.value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    // Counted last, so whoever sees the new count also sees the tag and value of that report.
    ++gSeen.reports;
    return 1;
}

// Does what the client does on the bank key: writes the LED report from inside the callback.
int TW3_STDCALL OnReportWriteLeds(void* notification) {
    OnReport(notification);
    const uint8_t leds[2] = {5, 3};
    uint32_t id = 0;
    gLibrary->StatusWrite(&kSelectorKeyboardLeds, nullptr, kLedRequestTag, leds, 2,
                          CrelinkCheckSum(kSelectorKeyboardLeds, 0, kLedRequestTag, leds, 2), &id);
    return 1;
}

class SimulatedPortTest : public ::testing::Test {
protected:
    // The globals outlive the fixture and so are set again for each test. 0xFFFF is none of the
    // values the tests deliver, so it can't pass for a report.
    void SetUp() override {
        gSeen.reports = 0;
        gSeen.value = 0xFFFF;
        gLibrary = &library_;
        ASSERT_EQ(library_.Init(0), 1);
    }
    void TearDown() override { gLibrary = nullptr; }

    // Returns the id that DeleteFromUnitId takes. The reader thread may not have opened its
    // collection yet, so the first delivery after this needs a wait such as kOpening.
    uint32_t OpenKeyRead(CrelinkCallback callback) {
        uint32_t id = 0;
        EXPECT_EQ(library_.AsyncRead(&kSelectorKeyboardKeys, callback, kKeysRequestTag,
                                     CrelinkCheckSum(kSelectorKeyboardKeys, Address(callback), kKeysRequestTag), &id),
                  1);
        return id;
    }

    // Declared in the order they depend on one another: each of the later three is built on the
    // one above it, so the library is destroyed first and the sink last.
    RecordingSink sink_;
    VirtualDevice device_{sink_};
    SimulatedPort port_{device_};
    crelink::CrelinkLibrary library_{port_};
};

TEST_F(SimulatedPortTest, TheCallersSelectorsFindOneCollectionEach) {
    for (const DeviceSelector& s :
         {kSelectorVirtualCount, kSelectorVirtualWrite, kSelectorKeyboardLeds, kSelectorKeyboardKeys}) {
        EXPECT_EQ(library_.GetDeviceCount(&s, 0, 0, CrelinkCheckSum(s, 0, 0)), 1) << std::hex << s.usagePage;
    }
    DeviceSelector other = kSelectorVirtualCount;
    other.productId = 0x05E4;
    EXPECT_EQ(library_.GetDeviceCount(&other, 0, 0, CrelinkCheckSum(other, 0, 0)), 0);
    EXPECT_EQ(library_.GetDeviceCount(&kSelectorVirtualCount, 0, 0, 0x1234), 0) << "a wrong check sum";
}

TEST_F(SimulatedPortTest, InjectReportsBecomeInputAndLedReportsAreRecorded) {
    const auto press = Inject(4, {0x04});
    const uint32_t check = CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, press.data(), 30);
    EXPECT_EQ(library_.WriteOne(&kSelectorVirtualWrite, 0, 0, press.data(), 30, check), 1);
    EXPECT_EQ(library_.WriteOne(&kSelectorVirtualWrite, 0, 0, press.data(), 30, check ^ 1), 0);
    // Input arrives on its own time; without this wait Take could come back empty.
    device_.WaitIdle();
    EXPECT_EQ(sink_.Take(), std::vector<InputEvent>{KeyDown(0x1E, 'A')});
    EXPECT_EQ(device_.GetCounters().written, 1u) << "the refused write never reached the device";

    // The LED report goes to the keyboard; the virtual device takes no status write.
    EXPECT_TRUE(port_.Leds().last.empty());
    const uint8_t leds[2] = {5, 2};
    uint32_t id = 0;
    EXPECT_EQ(library_.StatusWrite(&kSelectorKeyboardLeds, nullptr, kLedRequestTag, leds, 2,
                                   CrelinkCheckSum(kSelectorKeyboardLeds, 0, kLedRequestTag, leds, 2), &id),
              1);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(port_.Leds().last, (std::vector<uint8_t>{5, 2}));
    EXPECT_EQ(port_.Leds().writes, 1u);
    // The check sum is right here, so the 0 is a refusal of the status write itself, not of its
    // sum.
    EXPECT_EQ(library_.StatusWrite(&kSelectorVirtualWrite, nullptr, 0, press.data(), 30,
                                   CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, press.data(), 30), &id),
              0);
}

TEST_F(SimulatedPortTest, MacroKeysReachTheStandingReadBeforeTheDeliveryReturns) {
    EXPECT_EQ(port_.DeliverMacroKey(0x1302), 0) << "no read open yet";
    const uint32_t id = OpenKeyRead(&OnReport);
    for (uint16_t value : {0x1302, 0x1306, 0x0000, 0x1301}) {
        const int before = gSeen.reports;
        // No wait follows: count and value are compared as soon as the call returns, which holds
        // only if the callback has finished by then.
        EXPECT_EQ(port_.DeliverMacroKey(value, kOpening), 1);
        EXPECT_EQ(gSeen.reports, before + 1);
        EXPECT_EQ(gSeen.value, value);
        EXPECT_EQ(gSeen.tag, kKeysRequestTag);
    }
    EXPECT_EQ(port_.OpenKeyReads(), 1u);
    EXPECT_EQ(library_.DeleteFromUnitId(id), 1);
    EXPECT_EQ(port_.OpenKeyReads(), 0u);
    EXPECT_EQ(port_.DeliverMacroKey(0x1302), 0) << "the deleted read gets nothing";
}

TEST_F(SimulatedPortTest, ACallbackThatWritesTheLedReportDoesNotBlockTheDelivery) {
    OpenKeyRead(&OnReportWriteLeds);
    // The callback writes to the port while this call is still waiting for it, so a delivery that
    // held a lock the write needs would hang here.
    EXPECT_EQ(port_.DeliverMacroKey(0x1301, kOpening), 1);
    EXPECT_EQ(port_.Leds().last, (std::vector<uint8_t>{5, 3}));
    EXPECT_EQ(library_.End(0), 1);
    EXPECT_EQ(port_.OpenKeyReads(), 0u) << "End stops the standing read";
}

TEST(ParseMacroKeyTest, OnlyWhatTheKeyboardSends) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t value;
    };
    // 0x11302 must be refused before it is narrowed, as its low 16 bits are the valid 0x1302. 4865
    // is 0x1301 in decimal, and 0x1300 and 0x1307 lie just outside the accepted range.
    const Case cases[] = {
        {"bank", true, 0x1301},   {"m1", true, 0x1302}, {"m5", true, 0x1306},   {"release", true, 0},
        {"0x1303", true, 0x1303}, {"0", true, 0},       {"4865", true, 0x1301}, {"0x1307", false, 0},
        {"0x11302", false, 0},    {"m6", false, 0},     {"", false, 0},         {"-0x1302", false, 0},
        {"0x1302x", false, 0},    {"BANK", false, 0},   {"0x1300", false, 0},
    };
    for (const Case& c : cases) {
        uint16_t v = 0xFFFF;
        EXPECT_EQ(ParseMacroKey(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace
} // namespace tw3::simhid::testing
