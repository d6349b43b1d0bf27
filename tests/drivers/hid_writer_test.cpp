// Who may inject: only a user-mode writer in the session at the physical console (or a driver on a
// system thread, which can inject input anyway); and what the control
// device's cleanup does: every key and button the reports hold down is let go.
#include "common/protocol.h"
#include "tests/drivers/hid_fixture.h"

namespace tw3::vhid::testing {
namespace {

class WriterTest : public HidCoreTest {
protected:
    void TearDown() override {
        kernel::host::SetConsoleSession(kernel::host::kConsoleSession);
        HidCoreTest::TearDown();
    }
};

TEST_F(WriterTest, OnlyTheConsoleSessionMayWrite) {
    struct Case {
        const char* what;
        uint32_t console;
        uint32_t writer;
        bool known;
        kernel::Irql level;
        bool accepted;
    };
    const Case cases[] = {
        {"the console's own session", 1, 1, true, kernel::kPassiveLevel, true},
        {"a write at APC_LEVEL", 1, 1, true, kernel::kApcLevel, true},
        {"a background session of fast user switching", 1, 2, true, kernel::kPassiveLevel, false},
        {"the services' session", 1, 0, true, kernel::kPassiveLevel, false},
        {"a driver writing from a system thread", 1, 1, false, kernel::kPassiveLevel, true},
        {"after a switch, the new console session", 2, 2, true, kernel::kPassiveLevel, true},
        {"after a switch, the session left behind", 2, 1, true, kernel::kPassiveLevel, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kernel::host::SetConsoleSession(c.console);
        Writer(c.writer, false, c.known);
        for (uint8_t id : {kInjectReportId, uint8_t{3}, kPortCommandReportId}) {
            SCOPED_TRACE(int(id));
            std::vector<uint8_t> report =
                id == kInjectReportId ? Inject(kInjectKeyboard, 0x04) : std::vector<uint8_t>(30);
            report[0] = id;
            if (id == kPortCommandReportId) report[1] = report[2] = 'C';
            ReportRequest* w;
            {
                kernel::host::AtIrql level(c.level);
                w = &Write(report);
            }
            EXPECT_EQ(w->request.status, c.accepted ? kernel::kSuccess : kernel::kAccessDenied);
            if (!c.accepted) {
                EXPECT_EQ(w->request.information, 0u);
            }
            EXPECT_EQ(kernel::host::QueuedWork(), c.accepted && id == kPortCommandReportId ? 1 : 0);
            kernel::host::RunQueuedWork();
            auto& r = Read();
            const bool queues = c.accepted && id != kPortCommandReportId;
            EXPECT_EQ(r.request.completions, queues ? 1 : 0) << "a refused write queues nothing";
            if (!queues) kernel::host::Cancel(r.request);
        }
    }
}

// Reports 1 to 5 as the loop-back returns them: byte 0 the input report ID.
std::vector<uint8_t> Input(std::vector<uint8_t> payload) {
    std::vector<uint8_t> b(30, 0);
    b[0] = kInjectReportId;
    std::copy(payload.begin(), payload.end(), b.begin() + 1);
    return b;
}

class ControlTest : public HidCoreTest {
protected:
    void SetUp() override {
        HidCoreTest::SetUp();
        ControlLinkInit(link_);
        ControlAttach(link_, device_);
    }
    // The reports the next reads get, until none is waiting.
    std::vector<std::vector<uint8_t>> Drain() {
        std::vector<std::vector<uint8_t>> out;
        for (;;) {
            auto& r = Read();
            if (r.request.completions == 0) {
                kernel::host::Cancel(r.request);
                return out;
            }
            out.emplace_back(r.buffer.begin(), r.buffer.begin() + 10);
        }
    }
    ControlLink link_{};
};

TEST_F(ControlTest, CleanupLetsGoOfWhatIsHeld) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> written; // payloads of report 6
        std::vector<std::vector<uint8_t>> releases;
    };
    const Case cases[] = {
        {"nothing was ever written", {}, {}},
        {"a key held", {{4, 0x04, 0x05}}, {{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"a key pressed and let go", {{4, 0x04}, {4}}, {}},
        {"the last slot of the keyboard",
         {{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C}},
         {{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        // The absolute mouse stays where it is; only its buttons and wheel go.
        {"absolute mouse button",
         {{2, 0x01, 0x78, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
         {{2, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}}},
        {"relative mouse button while moving",
         {{3, 0x04, 0, 0, 0x05, 0, 0xFB, 0xFF}},
         {{3, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"a consumer key", {{5, 0xE9, 0x00}}, {{5, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"everything at once, the keyboard first",
         {{3, 0x01}, {5, 0xCD, 0x00}, {1, 0x02}, {2, 0x02, 0, 0, 1, 2, 3, 4, 5, 6}, {4, 0x1E}},
         {{4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {2, 0, 0, 0, 1, 2, 3, 4, 5, 6}}},
        {"the vendor report holds nothing", {{6, 0xFF, 0xFF}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AddDevice(device_);
        ControlAttach(link_, device_);
        for (const auto& p : c.written) Write(Input(p));
        Drain();
        ControlCleanup(link_);
        EXPECT_EQ(Drain(), c.releases);
        ControlCleanup(link_);
        EXPECT_EQ(Drain(), decltype(c.releases){}) << "a second cleanup has nothing left to release";
        RemoveDevice(device_);
    }
    AddDevice(device_);
}

TEST_F(ControlTest, ReleasesMeetWaitingReadsAndSurviveAStarvedPool) {
    Write(Input({4, 0x04}));
    Write(Input({3, 0x01}));
    Drain();
    auto& first = Read();
    auto& second = Read();
    ControlCleanup(link_);
    EXPECT_EQ(first.request.completions, 1) << "the class driver's waiting reads get the releases";
    EXPECT_EQ(first.buffer[0], 4);
    EXPECT_EQ(second.buffer[0], 3);

    Write(Input({4, 0x04}));
    Write(Input({3, 0x01}));
    Drain();
    kernel::host::FailAllocationsAfter(1);
    kernel::host::TakeTraces();
    EXPECT_EQ(ReleaseHeld(device_), 1) << "what the pool allows is released";
    EXPECT_EQ(kernel::host::TakeTraces(),
              std::vector<std::string>{"release of held keys incomplete: pool exhausted\n"});
    kernel::host::FailAllocationsAfter(-1);
    EXPECT_EQ(ReleaseHeld(device_), 1) << "and the rest on the next cleanup";
}

TEST_F(ControlTest, NoCleanupReachesADetachedDevice) {
    Write(Input({4, 0x04}));
    Drain();
    ControlDetach(link_);
    ControlCleanup(link_);
    EXPECT_EQ(Drain().size(), 0u);
}

// The SDDL of the contract, read back out of the descriptor the driver gives its control device.
std::string Sddl(const uint8_t* sd, size_t size) {
    auto u16 = [sd](size_t at) { return static_cast<unsigned>(sd[at] | (sd[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    EXPECT_EQ(sd[0], 1) << "revision";
    EXPECT_EQ(u16(2), 0x9004u) << "self-relative, DACL present and protected";
    EXPECT_EQ(u32(4) | u32(8) | u32(12), 0u) << "no owner, group or SACL";
    const size_t dacl = u32(16);
    EXPECT_EQ(sd[dacl], 2) << "ACL revision";
    EXPECT_EQ(dacl + u16(dacl + 2), size) << "the ACL ends the descriptor";
    std::string out = "D:P";
    size_t at = dacl + 8;
    for (unsigned i = 0; i < u16(dacl + 4); ++i) {
        EXPECT_EQ(sd[at], 0) << "an access-allowed ACE";
        const unsigned mask = u32(at + 4);
        std::string rights = mask == 0x10000000u ? "GA" : mask == 0xC0000000u ? "GRGW" : "?";
        std::string sid = "S-1-" + std::to_string(sd[at + 15]);
        for (unsigned k = 0; k < sd[at + 9]; ++k) sid += "-" + std::to_string(u32(at + 16 + 4 * k));
        const std::string alias = sid == "S-1-5-18"       ? "SY"
                                  : sid == "S-1-5-32-544" ? "BA"
                                  : sid == "S-1-5-4"      ? "IU"
                                                          : sid;
        out += "(A;;" + rights + ";;;" + alias + ")";
        at += u16(at + 2);
    }
    return out;
}

TEST(ControlDeviceSecurity, IsTheContractsDescriptor) {
    uint8_t sd[128];
    const size_t size = ControlDeviceSecurityDescriptor(sd, sizeof sd);
    ASSERT_EQ(size, 92u);
    const std::u16string contract = kVirtualDeviceSecurity;
    EXPECT_EQ(Sddl(sd, size), std::string(contract.begin(), contract.end()));
    EXPECT_EQ(ControlDeviceSecurityDescriptor(sd, 91), 0u);
    EXPECT_EQ(ControlDeviceSecurityDescriptor(nullptr, 128), 0u);
}

} // namespace
} // namespace tw3::vhid::testing
