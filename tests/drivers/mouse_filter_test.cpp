// The mouse filter core: connect and hook requests, the virtual-desktop flag on every packet, and the
// state the PnP and power requests leave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "drivers/kernel/host_kernel.h"
#include "drivers/mouse_filter/filter_core.h"

namespace tw3::moufilter {
namespace {

// Only the addresses of these ints matter. Each one supplies a distinct pointer, so a field filled
// from the wrong argument fails its comparison.
int gSelf, gPdo, gLower, gClassDevice, gOurService, gOurIsr, gWritePort, gQueuePacket, gCallContext, gUpperContext;

// What the class driver saw when its service callback ran.
struct ClassSeen {
    void* device = nullptr;
    // Copied during the callback, so the test sees the flags as they stood at that moment and not
    // as they are after the call returns.
    std::vector<uint16_t> flags;
    MouseInputData* end = nullptr;
    uint32_t* consumed = nullptr;
} gSeen;

// Has the signature that the filter calls through the stored classService pointer. The packets are
// the half-open range from first to end, so the count reported as consumed is end - first.
void ClassCallback(void* device, MouseInputData* first, MouseInputData* end, uint32_t* consumed) {
    gSeen.device = device;
    gSeen.flags.clear();
    for (auto* p = first; p < end; ++p) gSeen.flags.push_back(p->flags);
    gSeen.end = end;
    gSeen.consumed = consumed;
    *consumed = static_cast<uint32_t>(end - first);
}

class MouseFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fill has to come before AddDevice, or it would overwrite the fields that AddDevice
        // sets.
        __builtin_memset(&device_, 0x5C, sizeof device_); // AddDevice must not rely on zeroed memory
        AddDevice(device_, &gSelf, &gPdo, &gLower);
        // gSeen is a global and outlives the fixture, so what an earlier test recorded is dropped
        // here.
        gSeen = {};
    }
    // Passes the same two replacement routines with every request. An accepted connect or hook
    // must carry them down in place of the caller's.
    Verdict Control(uint32_t code, void* input, uint32_t length) {
        return InternalDeviceControl(device_, code, input, length, &gOurService, &gOurIsr);
    }
    // The connect data is gone when this returns, so later calls depend on what device_ has kept.
    // A failed ASSERT_TRUE leaves only this helper, and the calling test runs on.
    void Connect() {
        ConnectData data{&gClassDevice, reinterpret_cast<void*>(ClassCallback)};
        ASSERT_TRUE(Control(kIoctlMouseConnect, &data, sizeof data).passDown);
    }
    FilterDevice device_;
};

TEST_F(MouseFilterTest, AddedDeviceIsInD0WithTheFlagOn) {
    EXPECT_EQ(device_.self, &gSelf);
    EXPECT_EQ(device_.physicalDevice, &gPdo);
    EXPECT_EQ(device_.lowerDevice, &gLower);
    EXPECT_EQ(device_.devicePowerState, kPowerDeviceD0);
    EXPECT_TRUE(device_.virtualDesktop);
    EXPECT_FALSE(device_.started || device_.surpriseRemoved || device_.removed);
    EXPECT_EQ(device_.upperConnect.classService, nullptr);
    EXPECT_EQ(device_.upperIsr, nullptr);
}

TEST_F(MouseFilterTest, ConnectPutsTheFilterBetweenClassAndPort) {
    ConnectData tooShort{&gClassDevice, reinterpret_cast<void*>(ClassCallback)};
    // With 8-byte pointers a length of 8 covers only the first of the two fields.
    Verdict v = Control(kIoctlMouseConnect, &tooShort, 8);
    EXPECT_FALSE(v.passDown);
    EXPECT_EQ(v.status, kernel::kInvalidParameter);
    EXPECT_EQ(tooShort.classDeviceObject, &gClassDevice) << "a refused connect is left as it came";
    EXPECT_EQ(device_.upperConnect.classService, nullptr);

    // The buffer works in both directions: the caller's pair is saved in upperConnect, and the
    // same buffer then goes down holding the filter's own device and service.
    ConnectData data{&gClassDevice, reinterpret_cast<void*>(ClassCallback)};
    v = Control(kIoctlMouseConnect, &data, sizeof data);
    EXPECT_TRUE(v.passDown);
    EXPECT_EQ(data.classDeviceObject, &gSelf);
    EXPECT_EQ(data.classService, &gOurService);
    EXPECT_EQ(device_.upperConnect.classDeviceObject, &gClassDevice);
    EXPECT_EQ(device_.upperConnect.classService, reinterpret_cast<void*>(ClassCallback));

    // Both pointers differ from those of the first connect, so an overwrite before the refusal
    // would show in upperConnect.
    ConnectData again{&gCallContext, &gCallContext};
    v = Control(kIoctlMouseConnect, &again, sizeof again);
    EXPECT_FALSE(v.passDown);
    EXPECT_EQ(v.status, kernel::kSharingViolation);
    EXPECT_EQ(device_.upperConnect.classDeviceObject, &gClassDevice) << "the first connect stays";

    v = Control(kIoctlMouseDisconnect, nullptr, 0);
    EXPECT_FALSE(v.passDown);
    EXPECT_EQ(v.status, kernel::kNotImplemented);
    EXPECT_TRUE(Control(0x000F0003, nullptr, 0).passDown) << "other codes go down untouched";
}

TEST_F(MouseFilterTest, EveryPacketIsMarkedBeforeTheClassDriverSeesIt) {
    Connect();
    std::vector<MouseInputData> packets(5);
    // The virtual-desktop bit has the value 2 and is set, not added: 0 becomes 2, 1 becomes 3, 3
    // stays 3 and 0x0008 becomes 0x000A. The already marked packet tells the two apart, since
    // adding would give 5.
    packets[0].flags = 0;                                             // relative move
    packets[1].flags = kMouseMoveAbsolute;                            // absolute move
    packets[2].flags = kMouseMoveVirtualDesktop | kMouseMoveAbsolute; // already marked
    packets[3].flags = 0, packets[3].buttonFlags = 0x0001;            // button only
    packets[4].flags = 0x0008, packets[4].buttonFlags = 0x0400;       // wheel, no coalescing
    packets[4].buttonData = static_cast<uint16_t>(-120);
    uint32_t consumed = 0;
    ServiceCallback(device_, packets.data(), packets.data() + 5, &consumed);

    EXPECT_EQ(gSeen.device, &gClassDevice);
    EXPECT_EQ(gSeen.end, packets.data() + 5);
    // The caller's own counter pointer must reach the class driver, because that is how its count
    // of 5 gets back to the caller.
    EXPECT_EQ(gSeen.consumed, &consumed);
    EXPECT_EQ(consumed, 5u);
    const std::vector<uint16_t> marked = {2, 3, 3, 2, 0x000A};
    EXPECT_EQ(gSeen.flags, marked);
    EXPECT_EQ(packets[3].buttonFlags, 0x0001);
    EXPECT_EQ(packets[4].buttonData, static_cast<uint16_t>(-120)) << "only Flags changes";
}

TEST_F(MouseFilterTest, CreateNeedsAConnectedClassDriver) {
    // Nothing is connected yet, so a create is refused even though the status passed in is
    // success. A close in the same state goes through.
    EXPECT_EQ(CreateClose(device_, true, kernel::kSuccess), kernel::kInvalidDeviceState);
    EXPECT_EQ(CreateClose(device_, false, kernel::kSuccess), kernel::kSuccess);
    Connect();
    EXPECT_EQ(CreateClose(device_, true, kernel::kSuccess), kernel::kSuccess);
    EXPECT_EQ(CreateClose(device_, true, kernel::kPending), kernel::kPending) << "the status is left as it came";
}

// The hook takes a plain function pointer, so the scripted answers and the recorded call live in
// static members. They keep their values between calls, and the test sets them anew for each case.
struct UpperIsr {
    static inline void* context;
    static inline uint8_t result;
    static inline uint8_t continueAfter;
    static inline int calls;
    static uint8_t Run(void* ctx, MouseInputData*, void*, uint8_t statusByte, uint8_t* dataByte, uint8_t* cont, void*,
                       void*) {
        ++calls;
        context = ctx;
        // These run inside the hook and check that the status and data bytes arrive unchanged.
        EXPECT_EQ(statusByte, 0x28);
        EXPECT_EQ(*dataByte, 0x55);
        *cont = continueAfter;
        return result;
    }
};

TEST_F(MouseFilterTest, HookRequestChainsTheUpperIsr) {
    HookMouseRequest shortHook{};
    // One byte short of the full structure is already too short.
    EXPECT_EQ(Control(kIoctlI8042HookMouse, &shortHook, sizeof shortHook - 1).status, kernel::kInvalidParameter);

    // Without an upper routine the hook lets processing go on.
    HookMouseRequest bare{&gUpperContext, nullptr, &gWritePort, &gQueuePacket, &gCallContext};
    ASSERT_TRUE(Control(kIoctlI8042HookMouse, &bare, sizeof bare).passDown);
    EXPECT_EQ(bare.context, &gSelf);
    EXPECT_EQ(bare.isrRoutine, &gOurIsr);
    EXPECT_EQ(device_.isrWritePort, &gWritePort);
    EXPECT_EQ(device_.queueMousePacket, &gQueuePacket);
    EXPECT_EQ(device_.callContext, &gCallContext);
    // cont starts at 0, so the 1 expected below must have been written by HookRoutine itself.
    uint8_t data = 0x55, cont = 0;
    EXPECT_EQ(HookRoutine(device_, nullptr, nullptr, 0x28, &data, &cont, nullptr, nullptr), 1);
    EXPECT_EQ(cont, 1);

    // A second hook request is accepted and replaces the routine stored by the first, unlike a
    // second connect, which is refused.
    HookMouseRequest hook{&gUpperContext, reinterpret_cast<void*>(UpperIsr::Run), &gWritePort, &gQueuePacket,
                          &gCallContext};
    ASSERT_TRUE(Control(kIoctlI8042HookMouse, &hook, sizeof hook).passDown);
    struct Case {
        uint8_t upperResult, upperContinue, result, cont;
    };
    // The upper routine's return value and its continue byte are passed back independently: {0, 1}
    // must give result 0 with cont 1, and {1, 0} the reverse.
    const Case cases[] = {{1, 1, 1, 1}, {0, 1, 0, 1}, {1, 0, 1, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.upperResult) << "/" << int(c.upperContinue));
        UpperIsr::result = c.upperResult;
        UpperIsr::continueAfter = c.upperContinue;
        UpperIsr::calls = 0;
        // 7 is neither expected value, so a cont that nobody wrote cannot pass.
        cont = 7;
        EXPECT_EQ(HookRoutine(device_, nullptr, nullptr, 0x28, &data, &cont, nullptr, nullptr), c.result);
        EXPECT_EQ(cont, c.cont);
        EXPECT_EQ(UpperIsr::calls, 1);
        // The upper routine must get the context from its own request, not the filter's device
        // that replaced it in the buffer.
        EXPECT_EQ(UpperIsr::context, &gUpperContext);
    }
}

TEST_F(MouseFilterTest, PnpAndPowerStates) {
    // A start takes two steps: OnPnp only reports that one is wanted, and StartCompleted sets the
    // state from the final status. A failed start therefore leaves started false.
    EXPECT_EQ(OnPnp(device_, kPnpStartDevice), PnpAction::Start);
    StartCompleted(device_, kernel::kUnsuccessful);
    EXPECT_FALSE(device_.started);
    EXPECT_EQ(OnPnp(device_, kPnpSurpriseRemoval), PnpAction::PassDown);
    EXPECT_TRUE(device_.surpriseRemoved);
    StartCompleted(device_, kernel::kSuccess);
    EXPECT_TRUE(device_.started);
    EXPECT_FALSE(device_.surpriseRemoved) << "a successful start clears the removal flags";
    EXPECT_EQ(OnPnp(device_, 0x07), PnpAction::PassDown);
    EXPECT_EQ(OnPnp(device_, kPnpRemoveDevice), PnpAction::Remove);
    EXPECT_TRUE(device_.removed);

    struct Case {
        uint8_t minor;
        uint32_t type;
        uint32_t state;
        uint32_t recorded;
    };
    // The rows build on each other. The first records 4, the next two ask for 1 and must leave the
    // 4 in place, and only the last brings the state back to 1.
    const Case cases[] = {
        {kPowerSetPower, kDevicePowerType, 4, 4}, // D3
        {kPowerSetPower, 0, 1, 4},                // system power: not recorded
        {0x03, kDevicePowerType, 1, 4},           // query power: not recorded
        {kPowerSetPower, kDevicePowerType, 1, 1}, // back to D0
    };
    for (const auto& c : cases) {
        OnPower(device_, c.minor, c.type, c.state);
        EXPECT_EQ(device_.devicePowerState, c.recorded);
    }
}

// A surprise removal while a read is on its way down, then the removal: the removal waits until the
// read's dispatch has let go of the lower device, and nothing goes down after it.
TEST_F(MouseFilterTest, RemovalWaitsForRequestsOnTheirWayDown) {
    int read = 0, write = 0, removal = 0, late = 0;
    ASSERT_EQ(BeginRequest(device_, &read), kernel::kSuccess);
    ASSERT_EQ(BeginRequest(device_, &write), kernel::kSuccess);
    EndRequest(device_, &write);
    EXPECT_EQ(OnPnp(device_, kPnpSurpriseRemoval), PnpAction::PassDown);

    ASSERT_EQ(BeginRequest(device_, &removal), kernel::kSuccess);
    EXPECT_EQ(OnPnp(device_, kPnpRemoveDevice), PnpAction::Remove);
    std::atomic<bool> removed{false};
    std::thread pnp([&] {
        RemoveAndWait(device_, &removal);
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed) << "the removal waits for the read still on its way down";
    EXPECT_EQ(BeginRequest(device_, &late), kernel::kDeletePending) << "nothing new goes down meanwhile";
    EndRequest(device_, &read);
    pnp.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(BeginRequest(device_, &late), kernel::kDeletePending);
}

} // namespace
} // namespace tw3::moufilter
