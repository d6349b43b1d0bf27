// Drives the minidriver core through the user-mode kernel: requests as the HID class driver sends
// them, and a check that every block the core took from the pool is back when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "common/records.h"
#include "drivers/kernel/host_kernel.h"
#include "drivers/virtual_hid/hid_core.h"

namespace tw3::vhid::testing {

using kernel::Request;
using tw3::kInjectConsumer;
using tw3::kInjectKeyboard;
using tw3::kInjectMouse;

// A report request with its transfer packet and report bytes.
struct ReportRequest {
    Request request;
    TransferPacket packet{};
    std::vector<uint8_t> bytes;
};

// A read with its output buffer.
struct ReadRequest {
    Request request;
    std::vector<uint8_t> buffer;
};

class HidCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::host::FailAllocationsAfter(-1);
        kernel::host::TakeTraces();
        baseline_ = kernel::host::OutstandingBlocks();
        AddDevice(device_);
    }

    // Who the next writes come from.
    void Writer(uint32_t session, bool administrator = false, bool sessionKnown = true) {
        writerSession_ = session;
        writerAdministrator_ = administrator;
        writerSessionKnown_ = sessionKnown;
    }

    void TearDown() override {
        for (auto& r : reads_) {
            if (r->request.completions == 0) kernel::host::Cancel(r->request);
            EXPECT_EQ(r->request.completions, 1) << "every read completes exactly once";
        }
        RemoveDevice(device_);
        kernel::host::FailAllocationsAfter(-1);
        EXPECT_EQ(kernel::host::OutstandingBlocks(), baseline_) << "pool blocks leaked";
        EXPECT_EQ(kernel::host::Leftovers(), "");
    }

    // Sends a report write of `bytes` (nullptr buffer when `noBuffer`); returns the request.
    ReportRequest& Write(std::vector<uint8_t> bytes, bool noBuffer = false) {
        auto& w = *writes_.emplace_back(std::make_unique<ReportRequest>());
        w.bytes = std::move(bytes);
        w.packet.reportBuffer = noBuffer ? nullptr : w.bytes.data();
        w.packet.reportBufferLen = static_cast<uint32_t>(w.bytes.size());
        w.packet.reportId = w.bytes.empty() ? 0 : w.bytes[0];
        w.request.controlCode = kIoctlWriteReport;
        w.request.userBuffer = &w.packet;
        w.request.session = writerSession_;
        w.request.sessionKnown = writerSessionKnown_;
        w.request.administrator = writerAdministrator_;
        last_ = DeviceControl(device_, &w.request);
        kernel::host::Dispatched(w.request, last_);
        EXPECT_EQ(w.request.completions, 1) << "a write completes before the dispatch returns";
        return w;
    }

    ReadRequest& Read(uint32_t length = kReportSize) {
        auto& r = *reads_.emplace_back(std::make_unique<ReadRequest>());
        r.buffer.assign(length, 0xEE);
        r.request.controlCode = kIoctlReadReport;
        r.request.userBuffer = r.buffer.data();
        r.request.outputLength = length;
        last_ = DeviceControl(device_, &r.request);
        kernel::host::Dispatched(r.request, last_);
        return r;
    }

    // An output report 6 whose payload starts with `first` and carries `tag` in its second byte.
    static std::vector<uint8_t> Inject(uint8_t first, uint8_t tag) {
        std::vector<uint8_t> b(30, 0);
        b[0] = 6;
        b[1] = first;
        b[2] = tag;
        return b;
    }

    HidDevice device_{};
    kernel::Status last_ = 0;
    uint32_t writerSession_ = kernel::host::kConsoleSession;
    bool writerAdministrator_ = false;
    bool writerSessionKnown_ = true;
    long baseline_ = 0;
    std::deque<std::unique_ptr<ReportRequest>> writes_;
    std::deque<std::unique_ptr<ReadRequest>> reads_;
};

} // namespace tw3::vhid::testing
