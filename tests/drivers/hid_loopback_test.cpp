// The write-to-read loop-back: output report 6 returns as the input report its first payload byte
// names, in write order, whatever order reads and writes arrive in; cancellation and pool failures
// never lose a request or complete one twice.
#include <atomic>
#include <thread>

#include "tests/drivers/hid_fixture.h"

namespace tw3::vhid::testing {
namespace {

// Sends report writes and reads through DeviceControl and checks how the device pairs them.
// Whichever side comes first waits in device_: a read with no report stays pending, and a report
// with no read is held in a pool block. A write of report 6 drops its ID byte, so the first
// payload byte becomes the ID of the input report. The fixture's last_ holds the status of the
// latest call, so it must be checked before the next Read or Write. TearDown cancels reads still
// pending and counts the pool blocks.
TEST_F(HidCoreTest, WriteCompletesTheWaitingRead) {
    auto& read = Read();
    EXPECT_EQ(last_, kernel::kPending);
    EXPECT_TRUE(read.request.pending);
    EXPECT_EQ(read.request.completions, 0);

    auto report = Inject(kInjectKeyboard, 0x04);
    // Distinct values from the fourth byte on make a copy that is shifted or cut short show up in
    // the comparison.
    for (size_t i = 3; i < 30; ++i) report[i] = static_cast<uint8_t>(i);
    auto& write = Write(report);
    EXPECT_EQ(write.request.status, kernel::kSuccess);
    // For report 6 the write reports its payload without the ID, 30 - 1 = 29, while the read below
    // always reports a full 30 bytes.
    EXPECT_EQ(write.request.information, 29u);

    ASSERT_EQ(read.request.completions, 1);
    EXPECT_EQ(read.request.status, kernel::kSuccess);
    EXPECT_EQ(read.request.information, 30u);
    EXPECT_EQ(read.buffer[0], kInjectKeyboard);
    // Compares from report byte 1, since the payload moves down by one place on its way to the
    // reader.
    EXPECT_EQ(0, std::memcmp(read.buffer.data(), report.data() + 1, 29));
    EXPECT_EQ(read.buffer[29], 0) << "the 30th byte is padding";
}

TEST_F(HidCoreTest, QueuedReportsMeetLaterReadsInWriteOrder) {
    Write(Inject(kInjectMouse, 1));
    Write(Inject(kInjectConsumer, 2));
    auto& first = Read();
    EXPECT_EQ(last_, kernel::kSuccess) << "a waiting report completes the read at once";
    EXPECT_FALSE(first.request.pending);
    auto& second = Read();
    EXPECT_EQ(first.buffer[1], 1);
    EXPECT_EQ(second.buffer[1], 2);

    // And the other way round: three reads wait, three writes arrive.
    ReadRequest* waiting[3];
    // The pointers stay valid as more reads are added, because the fixture's deque holds each
    // request through a unique_ptr.
    for (auto& w : waiting) w = &Read();
    for (uint8_t tag = 10; tag < 13; ++tag) Write(Inject(kInjectKeyboard, tag));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(waiting[i]->request.completions, 1);
        EXPECT_EQ(waiting[i]->buffer[1], 10 + i) << "read " << i;
    }
}

// Four outcomes are covered: report 6 is looped back, reports 1 and 3 queue an input report of
// zeros, report 7 queues nothing, and a write without report bytes or buffer is refused.
// Information leaves out the ID for report 6 but counts the whole length for the others, so report
// 3 gives 10 for its 10 bytes.
TEST_F(HidCoreTest, WritesRouteByReportId) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool noBuffer;
        kernel::Status status;
        uintptr_t information;
        bool queues;
        std::vector<uint8_t> delivered; // the first bytes the next read sees
    };
    // The 39 payload bytes are all counted in the write's information, yet an input report has
    // room for 30 of them.
    std::vector<uint8_t> longReport(40, 0x5A);
    longReport[0] = 6;
    const Case cases[] = {
        {"report 6, short", {6, 4, 0x1E, 0x1F}, false, kernel::kSuccess, 3, true, {4, 0x1E, 0x1F, 0, 0}},
        {"report 6, ID only", {6}, false, kernel::kSuccess, 0, true, {0, 0, 0}},
        {"report 6, longer than a report", longReport, false, kernel::kSuccess, 39, true, {0x5A, 0x5A}},
        {"report 3", {3, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, kernel::kSuccess, 10, true, {0, 0, 0, 0}},
        {"report 1", {1, 0xFF}, false, kernel::kSuccess, 2, true, {0, 0}},
        {"report 7, not a command", {7, 'X', 'C', 0}, false, kernel::kSuccess, 4, false, {}},
        {"no report byte", {}, false, kernel::kInvalidParameter, 0, false, {}},
        {"no report buffer", {6, 4, 5}, true, kernel::kInvalidParameter, 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& w = Write(c.bytes, c.noBuffer);
        EXPECT_EQ(w.request.status, c.status);
        EXPECT_EQ(w.request.information, c.information);
        // One read per case takes the report that was queued, so the next case starts with an
        // empty queue.
        auto& r = Read();
        if (c.queues) {
            ASSERT_EQ(r.request.completions, 1);
            EXPECT_EQ(r.request.information, 30u);
            EXPECT_EQ(std::vector<uint8_t>(r.buffer.begin(), r.buffer.begin() + c.delivered.size()), c.delivered);
            // More than 31 bytes means an ID and more than 30 payload bytes. A usual 30-byte write
            // has 29, which is why its last byte is padding and this one is not.
            if (c.bytes.size() > 31) {
                EXPECT_EQ(r.buffer[29], 0x5A) << "30 payload bytes at most";
            }
        } else {
            EXPECT_EQ(r.request.completions, 0) << "nothing was queued";
            // Left pending, this read would swallow the report of the next case that queues one.
            kernel::host::Cancel(r.request);
        }
    }
}

TEST_F(HidCoreTest, ShortReadFailsAndDropsTheReport) {
    Write(Inject(kInjectKeyboard, 1));
    Write(Inject(kInjectKeyboard, 2));
    // Any length below 30 is too short. The read fails, but it has already taken the first report
    // from the queue.
    auto& small = Read(20);
    EXPECT_EQ(small.request.status, kernel::kBufferTooSmall);
    EXPECT_EQ(small.request.information, 0u);
    EXPECT_EQ(small.buffer[0], 0xEE) << "nothing copied into a short buffer";
    auto& next = Read();
    EXPECT_EQ(next.buffer[1], 2) << "the report the short read met is gone";

    // The same for a short read that was waiting when the report came.
    auto& waiting = Read(29);
    // Here the report completes the waiting read, which fails for want of a single byte.
    Write(Inject(kInjectKeyboard, 3));
    EXPECT_EQ(waiting.request.status, kernel::kBufferTooSmall);
    // This read stays pending, which shows that the queue is empty; TearDown cancels it.
    Read();
    EXPECT_EQ(last_, kernel::kPending) << "report 3 went with the short read";
}

TEST_F(HidCoreTest, CancelledReadCompletesOnceAndLeavesTheQueue) {
    auto& first = Read();
    auto& second = Read();
    // With two reads waiting, removing the older one must leave the younger linked, so that the
    // write below still finds it.
    EXPECT_TRUE(kernel::host::Cancel(first.request));
    EXPECT_EQ(first.request.completions, 1);
    EXPECT_EQ(first.request.status, kernel::kCancelled);
    EXPECT_EQ(first.request.information, 0u);
    EXPECT_FALSE(kernel::host::Cancel(first.request)) << "nothing left to cancel";

    Write(Inject(kInjectMouse, 7));
    EXPECT_EQ(second.request.completions, 1);
    EXPECT_EQ(second.buffer[1], 7);
    // Checked again after the write, because a cancelled read left in the queue would be completed
    // a second time here.
    EXPECT_EQ(first.request.completions, 1);
}

TEST_F(HidCoreTest, ReadCancelledBeforeItIsQueuedCompletesAtOnce) {
    // Built by hand because Read() dispatches at once, and the cancelled flag has to be set before
    // that. It still goes into reads_ so that TearDown checks its completion.
    auto& r = *reads_.emplace_back(std::make_unique<ReadRequest>());
    r.buffer.assign(30, 0);
    r.request.controlCode = kIoctlReadReport;
    r.request.userBuffer = r.buffer.data();
    r.request.outputLength = 30;
    r.request.cancelled = true;
    EXPECT_EQ(DeviceControl(device_, &r.request), kernel::kCancelled);
    EXPECT_EQ(r.request.completions, 1);
    EXPECT_FALSE(r.request.pending);
    Write(Inject(kInjectMouse, 1));
    EXPECT_EQ(Read().request.completions, 1) << "the report waited for a live read";
}

// The cancel routine has been taken by the I/O manager but has not yet run when a write arrives:
// the write must leave that read to its routine and keep the report for the next read.
TEST_F(HidCoreTest, ReadBeingCancelledWhileAWriteArrives) {
    auto& dying = Read();
    // Splitting the cancellation in two lets the write land in the gap. From here on the routine
    // owns the completion of this read.
    kernel::CancelRoutine routine = kernel::host::BeginCancel(dying.request);
    ASSERT_NE(routine, nullptr);
    Write(Inject(kInjectKeyboard, 9));
    // A completion by the write would be followed by a second one from the routine, so the count
    // must still be zero.
    EXPECT_EQ(dying.request.completions, 0);
    kernel::host::FinishCancel(dying.request, routine);
    EXPECT_EQ(dying.request.completions, 1);
    EXPECT_EQ(dying.request.status, kernel::kCancelled);

    auto& next = Read();
    EXPECT_EQ(next.request.completions, 1);
    EXPECT_EQ(next.buffer[1], 9);
}

TEST_F(HidCoreTest, PoolExhaustionFailsTheRequestAndKeepsTheRest) {
    // Queued while allocation still works, to show that a later failure does not disturb it.
    Write(Inject(kInjectKeyboard, 1));
    kernel::host::FailAllocationsAfter(0);
    auto& write = Write(Inject(kInjectKeyboard, 2));
    EXPECT_EQ(write.request.status, kernel::kInsufficientResources);
    EXPECT_EQ(write.request.information, 0u);
    auto& served = Read();
    EXPECT_EQ(served.buffer[1], 1) << "a read that needs no node is still served";
    // With no report left, this read would have to be queued. That takes a pool block, so it is
    // completed with the error and not left pending.
    auto& starved = Read();
    EXPECT_EQ(starved.request.completions, 1);
    EXPECT_EQ(starved.request.status, kernel::kInsufficientResources);
    kernel::host::FailAllocationsAfter(-1);
    auto& waiting = Read();
    Write(Inject(kInjectKeyboard, 3));
    // Tag 3 and not 2: the write that failed left nothing behind in the queue.
    EXPECT_EQ(waiting.buffer[1], 3);
}

TEST_F(HidCoreTest, ReportsLeftAtRemovalAreFreed) {
    for (uint8_t i = 0; i < 5; ++i) Write(Inject(kInjectKeyboard, i));
    // Each queued report costs one pool block, hence five above the baseline.
    EXPECT_EQ(kernel::host::OutstandingBlocks(), baseline_ + 5);
    ReleaseReports(device_);
    EXPECT_EQ(kernel::host::OutstandingBlocks(), baseline_);
    // The device remains usable after the release: a new read finds no report and waits. TearDown
    // calls ReleaseReports again, so it has to cope with an empty queue.
    Read();
    EXPECT_EQ(last_, kernel::kPending);
}

// Writers, readers and cancellers on several threads: every request completes exactly once and
// every report reaches exactly one successful read or stays queued.
TEST_F(HidCoreTest, ConcurrentWritesReadsAndCancels) {
    constexpr int kWriters = 3, kPerWriter = 400, kReads = kWriters * kPerWriter;
    // The requests are kept apart from the fixture's reads_ and last_, which several threads could
    // not share without a lock.
    std::vector<std::unique_ptr<ReadRequest>> reads(kReads);
    for (auto& r : reads) {
        r = std::make_unique<ReadRequest>();
        r->buffer.assign(30, 0);
        r->request.controlCode = kIoctlReadReport;
        r->request.userBuffer = r->buffer.data();
        r->request.outputLength = 30;
    }
    std::atomic<int> issued{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value, since the loop goes on changing w while the
        // thread runs.
        threads.emplace_back([this, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                // Each report carries its writer and a 16-bit serial, as 400 does not fit in a
                // byte: serial 399 is 0x018F and is sent as 0x8F, 0x01.
                uint8_t report[30] = {6, kInjectKeyboard, static_cast<uint8_t>(w), static_cast<uint8_t>(i & 0xFF),
                                      static_cast<uint8_t>(i >> 8)};
                TransferPacket packet{report, 30, 6};
                Request r;
                r.controlCode = kIoctlWriteReport;
                r.userBuffer = &packet;
                DeviceControl(device_, &r);
                EXPECT_EQ(r.completions, 1);
            }
        });
    }
    threads.emplace_back([&] {
        for (auto& r : reads) {
            DeviceControl(device_, &r->request);
            // Counted after the dispatch returns. The release here and the acquire in the
            // cancelling thread make sure a request is cancelled only after it has been sent.
            issued.fetch_add(1, std::memory_order_release);
        }
    });
    threads.emplace_back([&] {
        // Goes for every seventh read, 172 of the 1200, whatever state it is in: waiting, already
        // completed or just being served.
        for (int i = 0; i < kReads; i += 7) {
            while (issued.load(std::memory_order_acquire) <= i) std::this_thread::yield();
            kernel::host::Cancel(reads[i]->request);
        }
    });
    // From here a single thread is left, so the results and the report list can be read without
    // locking.
    for (auto& t : threads) t.join();

    int delivered = 0;
    // Starts below the first serial, so that serial 0 counts as an advance.
    std::vector<int> next(kWriters, -1);
    for (auto& r : reads) {
        // Reads that no report reached are still waiting. Cancelling them here brings them to the
        // one completion that the next line demands.
        if (r->request.completions == 0) kernel::host::Cancel(r->request);
        ASSERT_EQ(r->request.completions, 1);
        if (r->request.status != kernel::kSuccess) continue;
        ++delivered;
        const int writer = r->buffer[1];
        // The ID byte was dropped on the way, so writer and serial sit one place lower than in the
        // written report.
        const int serial = r->buffer[2] | (r->buffer[3] << 8);
        EXPECT_GT(serial, next[writer]) << "reports of one writer arrive in its order";
        next[writer] = serial;
    }
    int queued = 0;
    for (ReportNode* n = device_.reports.head; n; n = n->next) ++queued;
    // Cancelled reads take no report, so some may be left in the list. Together with the delivered
    // ones they must make 1200; a lost or doubled report breaks the sum.
    EXPECT_EQ(delivered + queued, kWriters * kPerWriter);
}

} // namespace
} // namespace tw3::vhid::testing
