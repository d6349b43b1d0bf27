/*
 * Runs CrelinkLibrary against an in-memory HID port and checks check sums, caller registration,
 * device matching, writes and the life of read requests. The fixture plugs in three collections
 * and calls Init(0) before each test and End(0) after it. The library's callbacks store what they
 * received in global lists under gMutex. Reports for reads arrive on other threads, so the tests
 * poll with WaitFor before they look at the results.
 */
#include "libs/crelink/crelink_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>

#include "common/checksum.h"
#include "common/crelink_notification.h"
#include "common/protocol.h"
#include "tests/crelink/fake_hid_port.h"

namespace tw3::crelink {
namespace {

using testing::FakeHidPort;

// The fields are vendor, product, usage page, usage, the input, output and feature report lengths,
// and whether the collection can be written. This one takes output reports of up to 30 bytes, the
// limit that the 31-byte write below runs into.
const HidIdentity kVirtualVendor{0x1BCF, 0x05E3, 0xFF00, 0x0001, 0, 30, 0, true};
const HidIdentity kKeyboardLeds{0x04D9, 0x2819, 0x0008, 0x0089, 0, 2, 0, true};
const HidIdentity kKeyboardKeys{0x04D9, 0x2819, 0x000C, 0x0001, 3, 0, 0, true};

// What a callback saw, read back through the raw offsets a 32-bit caller uses.
struct Seen {
    uint32_t kind;
    uint32_t tag;
    std::vector<uint8_t> bytes;
    std::thread::id thread;
};

std::mutex gMutex;
std::condition_variable gChanged;
std::vector<Seen> gSeenA, gSeenB;
std::function<void()> gInCallback; // runs inside callback A, for re-entry tests

template <typename T>
T At(const void* base, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
    return value;
}

// Follows notification +8 to the request, request +16 to the transfer and transfer +28 to the
// bytes, whose count is at transfer +0. The bytes are copied, so a Seen does not depend on the
// library's memory once the callback has returned.
Seen Decode(void* notification) {
    Seen s;
    s.kind = At<uint32_t>(notification, 0);
    auto* request = At<const uint8_t*>(notification, 8);
    s.tag = At<uint32_t>(request, 0);
    auto* transfer = At<const uint8_t*>(request, 16);
    auto* bytes = At<const uint8_t*>(transfer, 28);
    s.bytes.assign(bytes, bytes + At<uint32_t>(transfer, 0));
    s.thread = std::this_thread::get_id();
    return s;
}

int TW3_STDCALL CallbackA(void* notification) {
    Seen s = Decode(notification);
    // The hook runs before gMutex is taken, so it can call into the library without holding that
    // lock. It also runs before the push, so once SeenA() counts a call, that call's hook has
    // finished.
    if (gInCallback) gInCallback();
    std::lock_guard lock(gMutex);
    gSeenA.push_back(std::move(s));
    gChanged.notify_all();
    return 1;
}

int TW3_STDCALL CallbackB(void* notification) {
    Seen s = Decode(notification);
    std::lock_guard lock(gMutex);
    gSeenB.push_back(std::move(s));
    gChanged.notify_all();
    return 1;
}

// The check sum takes the callback as a 32-bit number, so a wider address is cut to its low half.
uint32_t Value(CrelinkCallback cb) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cb)); }

uint32_t ReadCheck(const DeviceSelector& s, CrelinkCallback cb, uint32_t tag) {
    return CrelinkCheckSum(s, Value(cb), tag);
}

// Polls up to 500 times with 10 ms between tries, so a failing wait takes about five seconds. No
// lock is held here: a condition that reads shared state must lock for itself.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

size_t SeenA() {
    std::lock_guard lock(gMutex);
    return gSeenA.size();
}

class CrelinkLibraryTest : public ::testing::Test {
protected:
    CrelinkLibraryTest() {
        std::lock_guard lock(gMutex);
        gSeenA.clear();
        gSeenB.clear();
        gInCallback = nullptr;
        port.Add(u"virtual", kVirtualVendor);
        port.Add(u"leds", kKeyboardLeds);
        port.Add(u"keys", kKeyboardKeys);
        library.Init(0);
    }
    ~CrelinkLibraryTest() override {
        // End waits for the request threads, so no callback can still be running the hook when the
        // next line clears it.
        library.End(0);
        gInCallback = nullptr;
    }

    uint32_t StartRead(CrelinkCallback cb = CallbackA, uint32_t tag = kKeysRequestTag) {
        uint32_t id = 0;
        EXPECT_EQ(library.AsyncRead(&kSelectorKeyboardKeys, cb, tag, ReadCheck(kSelectorKeyboardKeys, cb, tag), &id),
                  1);
        return id;
    }

    FakeHidPort port;
    // Declared after port, so it is destroyed first and never outlives the port it refers to.
    CrelinkLibrary library{port, 5};
};

// Each case passes delta on to the check sum: 0 gives a valid request, anything else a wrong one.
// The cases cover each request call that carries a sum.
TEST_F(CrelinkLibraryTest, ARequestWithAWrongCheckSumIsRefusedAndDoesNothing) {
    const uint8_t inject[30] = {6, 4, 0, 0, 0x04};
    const uint8_t led[2] = {5, 2};
    struct Case {
        const char* name;
        std::function<int(uint32_t delta, uint32_t* id)> call;
    };
    const Case cases[] = {
        {"count",
         [&](uint32_t d, uint32_t*) {
             return library.GetDeviceCount(&kSelectorVirtualCount, 0, 0,
                                           CrelinkCheckSum(kSelectorVirtualCount, 0, 0) + d);
         }},
        {"write one",
         [&](uint32_t d, uint32_t*) {
             return library.WriteOne(&kSelectorVirtualWrite, 0, 0, inject, 30,
                                     CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, inject, 30) + d);
         }},
        {"status write",
         [&](uint32_t d, uint32_t* id) {
             return library.StatusWrite(
                 &kSelectorKeyboardLeds, CallbackA, kLedRequestTag, led, 2,
                 CrelinkCheckSum(kSelectorKeyboardLeds, Value(CallbackA), kLedRequestTag, led, 2) + d, id);
         }},
        {"write",
         [&](uint32_t d, uint32_t* id) {
             return library.Write(&kSelectorVirtualWrite, CallbackA, 7, inject, 30,
                                  CrelinkCheckSum(kSelectorVirtualWrite, Value(CallbackA), 7, inject, 30) + d, id);
         }},
        {"async read",
         [&](uint32_t d, uint32_t* id) {
             return library.AsyncRead(&kSelectorKeyboardKeys, CallbackA, kKeysRequestTag,
                                      ReadCheck(kSelectorKeyboardKeys, CallbackA, kKeysRequestTag) + d, id);
         }},
        {"status get",
         [&](uint32_t d, uint32_t* id) {
             return library.StatusGet(&kSelectorKeyboardKeys, CallbackA, 9,
                                      ReadCheck(kSelectorKeyboardKeys, CallbackA, 9) + d, id);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t id = 0xDEADu;
        // The port's log keeps the writes of earlier cases, so the comparison is with the count at
        // the start of this case.
        const size_t written = port.Written().size();
        EXPECT_EQ(c.call(1, &id), 0);
        // Being off by 1 and off by the top bit must both be refused, so a comparison of only part
        // of the 32 bits would fail here.
        EXPECT_EQ(c.call(0x80000000u, &id), 0);
        EXPECT_EQ(id, 0xDEADu);
        EXPECT_EQ(library.RequestCount(), 0u);
        EXPECT_EQ(port.Written().size(), written);
        port.Deliver(u"keys", {0x01, 0x13, 0});
        EXPECT_EQ(port.OpenReaders(), 0);
        EXPECT_EQ(SeenA(), 0u);
        // The same request with the right sum goes through.
        EXPECT_GT(c.call(0, &id), 0);
        // Ends the request that was just accepted, so the next case starts with a request count of
        // 0. Since End waits for the threads, no late callback can add to gSeenA after it is
        // cleared below.
        library.End(0);
        library.Init(0);
        std::lock_guard lock(gMutex);
        gSeenA.clear();
    }
}

TEST_F(CrelinkLibraryTest, RequestsNeedACallerThatCalledInit) {
    const uint32_t check = CrelinkCheckSum(kSelectorVirtualCount, 0, 0);
    EXPECT_EQ(library.GetDeviceCount(&kSelectorVirtualCount, 0, 0, check), 1);
    // Callers are told apart by their tag. End(0) removes only caller 0, so requests still work
    // until the second tag has ended too, and ending a tag that is no longer registered returns 0.
    EXPECT_EQ(library.Init(kInjectionCallerTag), 1);
    EXPECT_EQ(library.End(0), 1);
    // Another caller is still there.
    EXPECT_EQ(library.GetDeviceCount(&kSelectorVirtualCount, 0, 0, check), 1);
    EXPECT_EQ(library.End(kInjectionCallerTag), 1);
    EXPECT_EQ(library.End(kInjectionCallerTag), 0);
    EXPECT_EQ(library.GetDeviceCount(&kSelectorVirtualCount, 0, 0, check), 0);
    EXPECT_EQ(library.GetDeviceCount(nullptr, 0, 0, check), 0);
    // Registers caller 0 again, so the fixture's End(0) has something to end.
    library.Init(0);
}

TEST_F(CrelinkLibraryTest, DeviceCountCountsEveryMatchingCollection) {
    const uint32_t check = CrelinkCheckSum(kSelectorVirtualCount, 0, 0);
    EXPECT_EQ(library.GetDeviceCount(&kSelectorVirtualCount, 0, 0, check), 1);
    port.Add(u"virtual2", kVirtualVendor);
    EXPECT_EQ(library.GetDeviceCount(&kSelectorVirtualCount, 0, 0, check), 2);
    port.Unplug(u"virtual");
    port.Unplug(u"virtual2");
    EXPECT_EQ(library.GetDeviceCount(&kSelectorVirtualCount, 0, 0, check), 0);
}

TEST_F(CrelinkLibraryTest, WriteOneGoesToTheFirstMatchingCollectionThatTakesTheReport) {
    uint8_t report[30] = {6, 4, 0, 0, 0x04};
    auto write = [&](size_t length) {
        return library.WriteOne(&kSelectorVirtualWrite, 0, 0, report, static_cast<uint32_t>(length),
                                CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, report, length));
    };
    port.Add(u"virtual2", kVirtualVendor);
    // "virtual" comes first in the enumeration and matches, but refuses the report, so the write
    // has to move on to "virtual2".
    port.RefuseWrites(u"virtual");
    ASSERT_EQ(write(30), 1);
    ASSERT_EQ(port.Written().size(), 1u);
    EXPECT_EQ(port.Written()[0].path, u"virtual2");
    EXPECT_EQ(port.Written()[0].mode, WriteMode::Interrupt);
    EXPECT_EQ(port.Written()[0].bytes, std::vector<uint8_t>(report, report + 30));
    // Longer than the collection's output report, or nowhere to go: refused.
    uint8_t longer[31] = {6};
    EXPECT_EQ(library.WriteOne(&kSelectorVirtualWrite, 0, 0, longer, 31,
                               CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, longer, 31)),
              0);
    port.RefuseWrites(u"virtual2");
    EXPECT_EQ(write(30), 0);
    EXPECT_EQ(write(0), 0);
}

TEST_F(CrelinkLibraryTest, WritesStayWithTheirCollectionUntilItStopsTakingReports) {
    uint8_t report[30] = {6, 4};
    auto write = [&] {
        return library.WriteOne(&kSelectorVirtualWrite, 0, 0, report, 30,
                                CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, report, 30));
    };
    port.Add(u"virtual2", kVirtualVendor);
    ASSERT_EQ(write(), 1);
    // The first write has already looked up the collection. The five that follow must reuse it, so
    // the enumeration count stays the same.
    const int looked = port.Enumerations();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(write(), 1);
    EXPECT_EQ(port.Enumerations(), looked);
    // Its collection goes away: the next write finds the other one and stays there.
    port.Unplug(u"virtual");
    // Unplug alone would not stop writes, because the fake's WriteReport checks only the refusal
    // flag and not the list of collections.
    port.RefuseWrites(u"virtual");
    ASSERT_EQ(write(), 1);
    ASSERT_EQ(write(), 1);
    EXPECT_EQ(port.Enumerations(), looked + 1);
    const auto written = port.Written();
    // One write and then five went to "virtual", and two to "virtual2". The refused attempt in
    // between is not logged.
    ASSERT_EQ(written.size(), 8u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(written[i].path, u"virtual");
    EXPECT_EQ(written[6].path, u"virtual2");
    EXPECT_EQ(written[7].path, u"virtual2");
}

TEST_F(CrelinkLibraryTest, StatusWriteSetsTheReportThenTellsItsCallback) {
    const uint8_t led[2] = {5, 3};
    uint32_t id = 0;
    ASSERT_EQ(library.StatusWrite(&kSelectorKeyboardLeds, CallbackA, kLedRequestTag, led, 2,
                                  CrelinkCheckSum(kSelectorKeyboardLeds, Value(CallbackA), kLedRequestTag, led, 2),
                                  &id),
              1);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(port.Written().size(), 1u);
    EXPECT_EQ(port.Written()[0].path, u"leds");
    EXPECT_EQ(port.Written()[0].mode, WriteMode::Control);
    // There is no WaitFor here: the callback has to have run by the time StatusWrite returns.
    ASSERT_EQ(SeenA(), 1u);
    EXPECT_EQ(gSeenA[0].kind, kNotifyWriteDone);
    EXPECT_EQ(gSeenA[0].tag, kLedRequestTag);
    EXPECT_EQ(gSeenA[0].bytes, (std::vector<uint8_t>{5, 3}));
    // The request stays until its owner replaces it.
    EXPECT_EQ(library.RequestCount(), 1u);
    EXPECT_EQ(library.DeleteFromUnitId(id), 1);
    EXPECT_EQ(library.DeleteFromUnitId(id), 0);
    EXPECT_EQ(library.DeleteFromUnitId(0), 0);
}

TEST(RequestIds, AreNeverZeroAndNeverOneStillInUse) {
    auto none = [](uint32_t) { return false; };
    EXPECT_EQ(NextRequestId(0, none), 1u);
    EXPECT_EQ(NextRequestId(41, none), 42u);
    // Adding 1 to 0xFFFFFFFF wraps to 0, which is skipped, giving 1. With 1 and 2 busy, as below,
    // the result is 3.
    EXPECT_EQ(NextRequestId(0xFFFFFFFFu, none), 1u);
    auto busy = [](uint32_t id) { return id == 1 || id == 2; };
    EXPECT_EQ(NextRequestId(0xFFFFFFFFu, busy), 3u);
}

TEST_F(CrelinkLibraryTest, StandingReadCallsItsCallbackOnItsOwnThreadForEachReport) {
    const uint32_t id = StartRead();
    EXPECT_NE(id, 0u);
    port.Deliver(u"keys", {0x01, 0x13, 0});
    port.Deliver(u"keys", {0x02, 0x13, 0});
    port.Deliver(u"keys", {0x00, 0x00, 0});
    ASSERT_TRUE(WaitFor([] { return SeenA() == 3; }));
    {
        // The block releases gMutex before SeenA() is called again below. The mutex is not
        // recursive, so locking it twice on one thread would be an error.
        std::lock_guard lock(gMutex);
        EXPECT_EQ(gSeenA[0].bytes, (std::vector<uint8_t>{0x01, 0x13, 0}));
        EXPECT_EQ(gSeenA[1].bytes, (std::vector<uint8_t>{0x02, 0x13, 0}));
        EXPECT_EQ(gSeenA[2].bytes, (std::vector<uint8_t>{0x00, 0x00, 0}));
        for (const Seen& s : gSeenA) {
            EXPECT_EQ(s.kind, kNotifyReportReceived);
            EXPECT_EQ(s.tag, kKeysRequestTag);
            EXPECT_NE(s.thread, std::this_thread::get_id());
        }
    }
    // A second standing read gets a fresh id; deleting one ends its thread and its reports.
    const uint32_t second = StartRead(CallbackB, 77);
    EXPECT_NE(second, id);
    ASSERT_EQ(library.DeleteFromUnitId(id), 1);
    // Both reads take from the same queue in the port, so the test waits until one reader is left
    // before it delivers the next report.
    ASSERT_TRUE(WaitFor([&] { return port.OpenReaders() == 1; }));
    port.Deliver(u"keys", {0x03, 0x13, 0});
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard lock(gMutex);
        return gSeenB.size() == 1;
    }));
    EXPECT_EQ(SeenA(), 3u);
    EXPECT_EQ(gSeenB[0].tag, 77u);
}

TEST_F(CrelinkLibraryTest, StandingReadWaitsForItsCollectionAndFindsItAgainAfterAnUnplug) {
    port.Unplug(u"keys");
    // The request is accepted although no matching collection is plugged in. The report delivered
    // below stays queued until the read opens its channel.
    StartRead();
    port.Add(u"keys", kKeyboardKeys);
    port.Deliver(u"keys", {0x05, 0x13, 0});
    ASSERT_TRUE(WaitFor([] { return SeenA() == 1; }));
    port.Unplug(u"keys");
    // Shows that the failed read made the library close its channel before the collection comes
    // back.
    ASSERT_TRUE(WaitFor([&] { return port.OpenReaders() == 0; }));
    port.Add(u"keys", kKeyboardKeys);
    port.Deliver(u"keys", {0x06, 0x13, 0});
    ASSERT_TRUE(WaitFor([] { return SeenA() == 2; }));
}

TEST_F(CrelinkLibraryTest, DeleteFromHandleEndsOnlyThatCallbacksRequests) {
    StartRead(CallbackA);
    StartRead(CallbackA, 5);
    StartRead(CallbackB);
    // All three channels must be open first, otherwise the count of 1 below could merely mean that
    // some had not opened yet.
    ASSERT_TRUE(WaitFor([&] { return port.OpenReaders() == 3; }));
    EXPECT_EQ(library.DeleteFromHandle(CallbackA), 2);
    // Checked without WaitFor: DeleteFromHandle must not return before the two channels are
    // closed.
    EXPECT_EQ(port.OpenReaders(), 1);
    EXPECT_EQ(library.RequestCount(), 1u);
    EXPECT_EQ(library.DeleteFromHandle(CallbackA), 0);
}

TEST_F(CrelinkLibraryTest, EndStopsEveryRequestAndWaitsForItsThread) {
    StartRead(CallbackA);
    StartRead(CallbackB);
    port.Unplug(u"leds"); // one more read still searching for its collection
    uint32_t id = 0;
    ASSERT_EQ(
        library.AsyncRead(&kSelectorKeyboardLeds, CallbackA, 1, ReadCheck(kSelectorKeyboardLeds, CallbackA, 1), &id),
        1);
    // Only two readers open, since the third request finds no collection. End must therefore stop
    // a searching thread as well as threads blocked in a read.
    ASSERT_TRUE(WaitFor([&] { return port.OpenReaders() == 2; }));
    EXPECT_EQ(library.End(0), 1);
    // Waited for: no reader is left open once End returns.
    EXPECT_EQ(port.OpenReaders(), 0);
    EXPECT_EQ(library.RequestCount(), 0u);
    library.Init(0);
}

TEST_F(CrelinkLibraryTest, ACallbackMayDeleteItsOwnRequestAndStartANewOne) {
    std::atomic<uint32_t> current{0};
    std::atomic<int> calls{0};
    gInCallback = [&] {
        if (calls++ == 0) {
            // This runs on the thread of the request being deleted, so a delete that waited for
            // that thread would never return. Only the first call does this; the second report
            // just has to reach the new request.
            library.DeleteFromUnitId(current);
            current = StartRead();
        }
    };
    current = StartRead();
    // Delivered only after current has been set, so the hook has a valid id to delete.
    port.Deliver(u"keys", {0x01, 0x13, 0});
    ASSERT_TRUE(WaitFor([] { return SeenA() == 1; }));
    port.Deliver(u"keys", {0x02, 0x13, 0});
    ASSERT_TRUE(WaitFor([] { return SeenA() == 2; }));
    EXPECT_EQ(library.RequestCount(), 1u);
}

TEST_F(CrelinkLibraryTest, StatusGetDeliversOneReportThenEnds) {
    uint32_t id = 0;
    ASSERT_EQ(
        library.StatusGet(&kSelectorKeyboardKeys, CallbackA, 9, ReadCheck(kSelectorKeyboardKeys, CallbackA, 9), &id),
        1);
    port.Deliver(u"keys", {0x01, 0x13, 0});
    port.Deliver(u"keys", {0x02, 0x13, 0});
    ASSERT_TRUE(WaitFor([] { return SeenA() == 1; }));
    // The callback has run, so the channel was open, and a count of 0 now means it has closed. The
    // second report stays in the queue with no reader to take it, and the finished request keeps
    // its id until it is deleted.
    ASSERT_TRUE(WaitFor([&] { return port.OpenReaders() == 0; }));
    EXPECT_EQ(SeenA(), 1u);
    EXPECT_EQ(library.DeleteFromUnitId(id), 1);
}

} // namespace
} // namespace tw3::crelink
