// Reports written to the hosted minidriver core come back through the simulated class reader as
// input, in write order, and the device gives back every request and pool block it took.
#include <gtest/gtest.h>

#include <thread>

#include "drivers/kernel/host_kernel.h"
#include "tests/sim/recording_sink.h"

namespace tw3::simhid::testing {
namespace {

TEST(VirtualDeviceTest, InjectedReportsComeBackAsInput) {
    RecordingSink sink;
    VirtualDevice device(sink);
    const auto press = Inject(4, {0x04}), release = Inject(4, {});
    EXPECT_TRUE(device.Write(press.data(), press.size()));
    EXPECT_TRUE(device.Write(release.data(), release.size()));
    device.WaitIdle();
    EXPECT_EQ(sink.Take(), (std::vector<InputEvent>{KeyDown(0x1E, 'A'), KeyUp(0x1E, 'A')}));
    const VirtualDevice::Counters c = device.GetCounters();
    EXPECT_EQ(c.written, 2u);
    EXPECT_EQ(c.delivered, 2u);
    EXPECT_EQ(c.failedReads, 0u);
    EXPECT_EQ(device.LastWritten(), release);

    // A short write is padded by the core; a port command is taken but returns nothing.
    const std::vector<uint8_t> shortPress = {6, 4, 0x05};
    const std::vector<uint8_t> port = {7, 'C', 'C', 0, 3, 0, 0xD9, 0x04, 0x19, 0x28, 0, 0};
    EXPECT_TRUE(device.Write(port.data(), port.size()));
    EXPECT_TRUE(device.Write(shortPress.data(), shortPress.size()));
    device.WaitIdle();
    EXPECT_EQ(sink.Take(), std::vector<InputEvent>{KeyDown(0x30, 'B')});
    EXPECT_EQ(device.HeldUsages(), std::vector<uint8_t>{0x05});
    device.ReleaseAll();
    EXPECT_EQ(sink.Take(), std::vector<InputEvent>{KeyUp(0x30, 'B')});
    EXPECT_TRUE(device.HeldUsages().empty());

    EXPECT_FALSE(device.Write(nullptr, 30));
    EXPECT_FALSE(device.Write(press.data(), 0));
}

// A keypad key means its digit or its navigation key as Num Lock says, on its press and on the
// release that follows in a report without it; other keys do not ask for the lock's state.
TEST(VirtualDeviceTest, KeypadKeysFollowNumLock) {
    RecordingSink sink;
    VirtualDevice device(sink);
    const auto keypad7 = Inject(4, {0x5F}), a = Inject(4, {0x04}), none = Inject(4, {});
    const KeyInfo seven{0x47, false, 0x67, 0x24};
    for (const bool on : {true, false}) {
        sink.numLock = on;
        EXPECT_TRUE(device.Write(keypad7.data(), keypad7.size()));
        EXPECT_TRUE(device.Write(none.data(), none.size()));
        device.WaitIdle();
        EXPECT_EQ(sink.Take(), (std::vector<InputEvent>{InputEvent::KeyEvent(seven, false, on),
                                                        InputEvent::KeyEvent(seven, true, on)}))
            << "Num Lock " << on;
    }
    const int asks = sink.numLockAsks.load();
    EXPECT_TRUE(device.Write(a.data(), a.size()));
    EXPECT_TRUE(device.Write(none.data(), none.size()));
    device.WaitIdle();
    EXPECT_EQ(sink.Take(), (std::vector<InputEvent>{KeyDown(0x1E, 'A'), KeyUp(0x1E, 'A')}));
    EXPECT_EQ(sink.numLockAsks.load(), asks);
}

// Several threads write at once, as the dispatcher, the macro player and the notification thread
// do: every report comes back once, each thread's in its own order.
TEST(VirtualDeviceTest, ConcurrentWritersLoseNothing) {
    const long baseline = kernel::host::OutstandingBlocks();
    constexpr int kThreads = 4, kEach = 500;
    {
        RecordingSink sink;
        VirtualDevice device(sink, 2);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                // Each thread moves the pointer along its own column: x tells the thread, y the step.
                for (int i = 1; i <= kEach; ++i) {
                    const uint16_t x = static_cast<uint16_t>(1000 * (t + 1)), y = static_cast<uint16_t>(i);
                    const auto r = Inject(2, {0, 0, 0, static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(x >> 8),
                                              static_cast<uint8_t>(y & 0xFF), static_cast<uint8_t>(y >> 8)});
                    ASSERT_TRUE(device.Write(r.data(), r.size()));
                }
            });
        }
        for (auto& w : writers) w.join();
        device.WaitIdle();
        const std::vector<InputEvent> events = sink.Take();
        ASSERT_EQ(events.size(), size_t{kThreads * kEach});
        std::vector<int> lastY(kThreads, 0);
        for (const InputEvent& e : events) {
            ASSERT_EQ(e.kind, EventKind::Move);
            int t = -1;
            for (int k = 0; k < kThreads; ++k)
                if (e.x == (1000 * (k + 1) * 65535 + 16383) / 32767) t = k;
            ASSERT_GE(t, 0) << e.x;
            EXPECT_GT(e.y, lastY[t]) << "thread " << t;
            lastY[t] = e.y;
        }
        EXPECT_EQ(device.GetCounters().delivered, uint64_t{kThreads * kEach});
    }
    EXPECT_EQ(kernel::host::OutstandingBlocks(), baseline) << "reads and reports all freed";
}

// Going away with reads pending cancels them in the core, which frees their queue nodes.
TEST(VirtualDeviceTest, EndsWithReadsPending) {
    const long baseline = kernel::host::OutstandingBlocks();
    {
        RecordingSink sink;
        VirtualDevice device(sink, 3);
        EXPECT_GT(kernel::host::OutstandingBlocks(), baseline) << "reads wait in the core";
    }
    EXPECT_EQ(kernel::host::OutstandingBlocks(), baseline);
}

} // namespace
} // namespace tw3::simhid::testing
