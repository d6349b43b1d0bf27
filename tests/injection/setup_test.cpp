/*
 * Checks how the injector starts, stops and reports failed sends, with the fixture's fakes
 * standing in for the system and the device library. Tests call the injector, then compare its
 * return codes and state with what the fakes recorded. The order of calls matters: a successful
 * Init must load the library and clear the device once, and End must release it before another
 * Init loads it again. The crelink recorder is shared by all cases of a test, so a loop over cases
 * has to reset it itself.
 */
#include <cstring>
#include <functional>
#include <string>

#include "common/checksum.h"
#include "tests/injection/fixture.h"

namespace tw3::test {
namespace {

TEST_F(InjectionTest, InitLoadsTheClientLibraryAndClearsTheDevice) {
    EXPECT_EQ(core.Init(kInjectionAccessConstant), 1);
    EXPECT_EQ(os.loads, 1);
    EXPECT_EQ(crelink.initTags, std::vector<uint32_t>{kInjectionCallerTag});
    ASSERT_EQ(crelink.writes.size(), 1u);
    const auto& w = crelink.writes[0];
    EXPECT_EQ(std::memcmp(&w.selector, &kSelectorVirtualWrite, sizeof w.selector), 0);
    // ORing the three fields gives 0 only when each of them is 0, so one check covers them all.
    EXPECT_EQ(w.zero1 | w.zero2 | w.zero3, 0u);
    EXPECT_EQ(w.length, 30u);
    EXPECT_EQ(w.data, KeyboardReport({}));
    // The checksum is recomputed over the same selector, two zero arguments and all 30 report
    // bytes, so a change to any of these on the sending side has to be matched here.
    EXPECT_EQ(w.check, CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, w.data.data(), 30));

    // Already ready: nothing is loaded or written again.
    EXPECT_EQ(core.Init(0), 1);
    // Once ready, the access value no longer decides the result: Init(0) above returns 1, though a
    // wrong value on a fresh injector returns 0.
    EXPECT_EQ(core.Init(kInjectionAccessConstant), 1);
    EXPECT_EQ(os.loads, 1);
    EXPECT_EQ(crelink.initTags.size(), 1u);
    EXPECT_EQ(crelink.writes.size(), 1u);
}

// Each stage has its own code: 0 for a wrong access value before any load, -1 when the library
// does not load, -2 when a needed function is missing, and -3 when the library's Init answers 0 or
// -7.
TEST_F(InjectionTest, InitFailuresLeaveNothingLoaded) {
    struct Case {
        const char* what;
        std::function<void(FakeOs&, CrelinkRecord&)> arrange;
        uint32_t access;
        int32_t expected;
        int loads;
    };
    const Case cases[] = {
        {"wrong access value", [](FakeOs&, CrelinkRecord&) {}, kInjectionAccessConstant + 1, 0, 0},
        {"library missing", [](FakeOs& o, CrelinkRecord&) { o.loadFails = true; }, kInjectionAccessConstant, -1, 0},
        {"no Init", [](FakeOs& o, CrelinkRecord&) { o.missing = {"Init"}; }, kInjectionAccessConstant, -2, 1},
        {"no End", [](FakeOs& o, CrelinkRecord&) { o.missing = {"End"}; }, kInjectionAccessConstant, -2, 1},
        {"no RequestWriteOne", [](FakeOs& o, CrelinkRecord&) { o.missing = {"RequestWriteOne"}; },
         kInjectionAccessConstant, -2, 1},
        {"no RequestGetDeviceCount", [](FakeOs& o, CrelinkRecord&) { o.missing = {"RequestGetDeviceCount"}; },
         kInjectionAccessConstant, -2, 1},
        {"Init refuses with 0", [](FakeOs&, CrelinkRecord& c) { c.initResult = 0; }, kInjectionAccessConstant, -3, 1},
        {"Init refuses with -7", [](FakeOs&, CrelinkRecord& c) { c.initResult = -7; }, kInjectionAccessConstant, -3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOs fresh;
        Injector injector(fresh);
        // The reset must come before arrange, because arrange puts the case's failure into this
        // same recorder.
        crelink.Reset();
        c.arrange(fresh, crelink);
        EXPECT_EQ(injector.Init(c.access), c.expected);
        // The failure code stays readable as the state after Init has returned.
        EXPECT_EQ(injector.State(), c.expected);
        EXPECT_EQ(fresh.loads, c.loads);
        // Frees must equal loads: a library that loaded but could not be used is released again,
        // and one that did not load is not freed.
        EXPECT_EQ(fresh.frees, c.loads);
        EXPECT_TRUE(crelink.writes.empty());
        EXPECT_TRUE(crelink.endTags.empty());
        // Nothing loaded: the device count and every virtual-device send fail without a call.
        EXPECT_EQ(injector.GetDriverDeviceCount(), 0);
        // With nothing loaded, a send fails without recording the key or button as held. A write
        // that the library rejects behaves differently: there the change is kept.
        EXPECT_EQ(injector.VKSendWinMakeCodeSingle_KB(0, 0x01E, 0), 0);
        EXPECT_EQ(injector.LeftDown(1), 0);
        EXPECT_EQ(crelink.countCalls, 0);
        EXPECT_TRUE(crelink.writes.empty());
        EXPECT_EQ(injector.HeldKeyCount(), 0u);
        EXPECT_EQ(injector.ButtonState(), 0);

        // A failed start does not stop a later one.
        fresh.loadFails = false;
        fresh.missing.clear();
        crelink.initResult = 1;
        EXPECT_EQ(injector.Init(kInjectionAccessConstant), 1);
    }
}

TEST_F(InjectionTest, EndUnloadsOnceAndInitStartsOverWithZeroDelays) {
    EXPECT_EQ(core.End(), 1); // never started: nothing to end
    EXPECT_TRUE(crelink.endTags.empty());
    EXPECT_EQ(os.frees, 0);

    Ready();
    // The values set here differ from one another, so the checks after the restart can tell which
    // settings survived.
    core.SetKbMakeType(1);
    core.BackInKbSetHandle(0x1234);
    core.BackInMuSetHandle(0x5678);
    core.BackInMuSetDitherFactor(77);
    core.BackInKbSetDelayTime(5, 6);
    core.BackInMouSetDelayTime(1, 2, 3, 4);
    EXPECT_EQ(core.End(), 1);
    EXPECT_EQ(core.End(), 1);
    // Three End calls, one before the start and two after it, all return 1, but the library sees a
    // single one.
    EXPECT_EQ(crelink.endTags, std::vector<uint32_t>{kInjectionCallerTag});
    EXPECT_EQ(os.frees, 1);
    EXPECT_EQ(core.State(), 0);

    EXPECT_EQ(core.Init(kInjectionAccessConstant), 1);
    EXPECT_EQ(os.loads, 2);
    uint32_t kb = 0, mu = 0;
    EXPECT_EQ(core.BackInKbGetHandle(&kb), 1);
    EXPECT_EQ(core.BackInMuGetHandle(&mu), 1);
    EXPECT_EQ(kb, 0x1234u);
    EXPECT_EQ(mu, 0x5678u);
    EXPECT_EQ(core.DitherFactor(), 77u);
    // Make types survive (keybd_event path), delays do not.
    os.calls.clear();
    core.VKSendAkeysSingle_KB(0, 'a', 0);
    core.LeftDown(1);
    EXPECT_EQ(os.Of(OsCall::Keybd).size(), 1u);
    // Delays of 5, 6 and 1 to 4 were set before End, so no recorded sleep after a key and a button
    // send shows that the restart zeroed them.
    EXPECT_TRUE(os.Of(OsCall::Sleep).empty());
}

TEST_F(InjectionTest, DeviceCountAsksWithTheCountSelector) {
    Ready();
    // The library's answer comes back unchanged, negative values included; callers must not take a
    // nonzero result to mean that a device exists.
    for (int answer : {3, 0, -4}) {
        crelink.countResult = answer;
        EXPECT_EQ(core.GetDriverDeviceCount(), answer);
    }
    EXPECT_EQ(std::memcmp(&crelink.countSelector, &kSelectorVirtualCount, sizeof(DeviceSelector)), 0);
    EXPECT_EQ(crelink.countCheck, CrelinkCheckSum(kSelectorVirtualCount, 0, 0));
}

TEST_F(InjectionTest, SettersStoreWhatTheyAreGiven) {
    // Factors are capped at 2048: 2048 is kept, 2049 becomes 2048, and -1 turns into the largest
    // unsigned value and is capped as well. The setter returns 1 even when it caps.
    const std::pair<uint32_t, uint32_t> factors[] = {{0, 0},       {100, 100},   {2048, 2048},
                                                     {2049, 2048}, {5000, 2048}, {static_cast<uint32_t>(-1), 2048}};
    for (auto [given, stored] : factors) {
        EXPECT_EQ(core.BackInMuSetDitherFactor(given), 1);
        EXPECT_EQ(core.DitherFactor(), stored) << given;
    }
    EXPECT_EQ(core.SetKbMakeType(7), 1);
    EXPECT_EQ(core.SetMuMakeType(-1), 1);
    EXPECT_EQ(core.BackInKbSetDelayTime(1, 2), 1);
    EXPECT_EQ(core.BackInMouSetDelayTime(1, 2, 3, 4), 1);
    EXPECT_EQ(core.BackInKbSetHandle(0xFFFFFFFF), 1);
    uint32_t handle = 0;
    EXPECT_EQ(core.BackInKbGetHandle(&handle), 1);
    EXPECT_EQ(handle, 0xFFFFFFFFu);
    // A null output pointer is refused with 0 instead of being written through.
    EXPECT_EQ(core.BackInKbGetHandle(nullptr), 0);
    EXPECT_EQ(core.BackInMuGetHandle(nullptr), 0);
}

TEST_F(InjectionTest, RejectedWriteFailsOnceAndKeepsTheChange) {
    Ready();
    crelink.writeResult = 0;
    EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0, 0x01E, 0), 0);
    EXPECT_EQ(core.LeftDown(1), 0);
    EXPECT_EQ(crelink.writes.size(), 2u); // not repeated
    // The key and button count as held although both sends returned 0, so the injector's state
    // follows what was asked for and not what the device accepted.
    EXPECT_EQ(core.HeldKeyCount(), 1u);
    EXPECT_EQ(core.ButtonState(), 1);
    // Only exactly 1 counts as written.
    crelink.writeResult = 2;
    EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0, 0x01E, 1), 0);
    crelink.writeResult = 1;
    EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0, 0x01E, 0), 1);
}

} // namespace
} // namespace tw3::test
