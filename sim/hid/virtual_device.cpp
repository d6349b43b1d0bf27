#include "sim/hid/virtual_device.h"

#include "common/records.h"
#include "drivers/kernel/host_kernel.h"

namespace tw3::simhid {

// The core keeps pointers to the request and its buffer, so the object must stay at one address
// until the request completes; the unique_ptr sees to that while the deque changes.
struct VirtualDevice::PendingRead {
    kernel::Request request;
    uint8_t buffer[vhid::kReportSize] = {};
};

VirtualDevice::VirtualDevice(InputSink& sink, size_t pendingReads) : sink_(sink) {
    vhid::AddDevice(device_);
    std::lock_guard lock(mutex_);
    // At least one read is needed, or the reader would have no front entry to wait for.
    for (size_t i = 0; i < (pendingReads ? pendingReads : 1); ++i) Submit();
    reader_ = std::thread([this] { ReaderLoop(); });
}

VirtualDevice::~VirtualDevice() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    idle_.notify_all();
    reader_.join();
    // The class driver cancels its reads when the device goes; the core completes each once.
    for (auto& r : reads_)
        if (r->request.completions.load() == 0) kernel::host::Cancel(r->request);
    // Only now may the buffers go: the reader has ended and the core has completed or cancelled
    // each request.
    reads_.clear();
    vhid::ReleaseReports(device_);
}

// mutex_ held.
void VirtualDevice::Submit() {
    auto read = std::make_unique<PendingRead>();
    read->request.controlCode = vhid::kIoctlReadReport;
    read->request.userBuffer = read->buffer;
    read->request.outputLength = sizeof read->buffer;
    PendingRead* sent = read.get();
    reads_.push_back(std::move(read));
    // Pending, or completed at once from a report that was already waiting: the reader finds out
    // from the request itself, in queue order.
    vhid::DeviceControl(device_, &sent->request);
}

bool VirtualDevice::Write(const uint8_t* report, size_t length) {
    if (!report || length == 0 || length > 0xFFFF) return false;
    std::vector<uint8_t> bytes(report, report + length);
    vhid::TransferPacket packet{};
    packet.reportBuffer = bytes.data();
    packet.reportBufferLen = static_cast<uint32_t>(bytes.size());
    packet.reportId = bytes[0];
    kernel::Request request;
    request.controlCode = vhid::kIoctlWriteReport;
    request.userBuffer = &packet;
    bool ok;
    {
        // Held across the write so the count of reports to come back is right before the reader
        // can see the read this write completes.
        std::lock_guard lock(mutex_);
        vhid::DeviceControl(device_, &request);
        ok = kernel::Succeeded(request.status);
        if (ok) {
            ++counters_.written;
            lastWritten_ = bytes;
            if (bytes[0] != kPortCommandReportId) ++queued_; // every other report comes back
        }
    }
    // A port command goes to a work item, which the kernel's worker threads would run; here the
    // writer runs it.
    kernel::host::RunQueuedWork();
    wake_.notify_one();
    return ok;
}

void VirtualDevice::ReaderLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock,
                   [&] { return stopping_ || (!reads_.empty() && reads_.front()->request.completions.load() != 0); });
        if (stopping_) return;
        std::unique_ptr<PendingRead> read = std::move(reads_.front());
        reads_.pop_front();
        // Replacing the read before translating keeps the number in the core constant while the
        // sink is busy.
        Submit();
        const bool delivered =
            read->request.status == kernel::kSuccess && read->request.information == sizeof read->buffer;
        // The sink runs without this mutex, so writes and counter queries go on during a slow
        // Send.
        lock.unlock();
        if (delivered) {
            std::lock_guard translating(translateMutex_);
            const std::vector<InputEvent> events =
                translator_.Translate(read->buffer, sizeof read->buffer, sink_.NumLockOn());
            if (!events.empty()) sink_.Send(events);
            std::lock_guard held(mutex_);
            // A copy, so that HeldUsages need not wait for the translator's mutex while the sink
            // is working.
            held_ = translator_.HeldUsages();
        }
        lock.lock();
        if (delivered) {
            ++counters_.delivered;
            --queued_;
        } else {
            ++counters_.failedReads;
        }
        idle_.notify_all();
    }
}

// Must not be called from the sink: the count drops only after Send returns, so the reader would
// wait for itself.
void VirtualDevice::WaitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return stopping_ || queued_ == 0; });
}

// Releases only what has been translated so far. A report still queued can press keys again
// afterwards, so call WaitIdle first when writes may be outstanding.
void VirtualDevice::ReleaseAll() {
    std::lock_guard translating(translateMutex_);
    const std::vector<InputEvent> events = translator_.ReleaseAll(sink_.NumLockOn());
    if (!events.empty()) sink_.Send(events);
    std::lock_guard lock(mutex_);
    held_ = translator_.HeldUsages();
}

VirtualDevice::Counters VirtualDevice::GetCounters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

std::vector<uint8_t> VirtualDevice::LastWritten() const {
    std::lock_guard lock(mutex_);
    return lastWritten_;
}

std::vector<uint8_t> VirtualDevice::HeldUsages() const {
    std::lock_guard lock(mutex_);
    return held_;
}

} // namespace tw3::simhid
