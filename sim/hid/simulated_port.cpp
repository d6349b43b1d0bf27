/*
 * Offers three fixed HID collections and routes by path: writes to the virtual one go to the
 * device, LED writes are recorded, and reads on the key one get a queue. That queue is shared by
 * the channel that empties it and by the deliveries that fill it and then wait for the next Read
 * call. The port's mutex guards the set of queues and the LED state; each queue has its own mutex,
 * and the two are never held together. The port must outlive its channels, which unregister
 * themselves through it.
 */
#include "sim/hid/simulated_port.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "common/macro_key_reports.h"
#include "common/protocol.h"

namespace tw3::simhid {
namespace {

using crelink::HidCollection;
using crelink::HidIdentity;

// Writes and reads are routed by comparing the whole path, so the three must stay distinct.
const char16_t kVirtualPath[] = u"\\\\?\\sim#hid#vid_1bcf&pid_05e3&col06";
const char16_t kLedPath[] = u"\\\\?\\sim#hid#vid_04d9&pid_2819&col01";
const char16_t kKeysPath[] = u"\\\\?\\sim#hid#vid_04d9&pid_2819&col02";

HidCollection Collection(const DeviceSelector& s, uint16_t input, uint16_t output, const char16_t* path) {
    HidIdentity id;
    id.vendorId = s.vendorId;
    id.productId = s.productId;
    id.usagePage = s.usagePage;
    id.usage = s.usage;
    id.inputReportLength = input;
    id.outputReportLength = output;
    // The key collection has output length 0 and so is not writable; the other two have 30 and 2.
    id.writable = output != 0;
    return {id, path};
}

// A callback that never returns must not hold the one who delivered forever.
constexpr auto kHandledWait = std::chrono::seconds(5);

} // namespace

// The reports waiting for one standing read, shared between its channel and deliveries still
// waiting on it, so either may go first.
struct KeyQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> reports;
    bool stopped = false;
    // Numbers the reports from 1: report N is finished once reads is above N.
    uint64_t pushed = 0;
    uint64_t reads = 0; // Read calls: the one after a report means its callback has returned
};

class SimulatedPort::KeyChannel : public crelink::HidReadChannel {
public:
    KeyChannel(SimulatedPort& port, std::shared_ptr<KeyQueue> queue) : port_(port), queue_(std::move(queue)) {}
    // Stop comes first so that a delivery waiting on this queue wakes at once instead of sitting
    // out its timeout. A delivery that has already copied the pointer keeps the queue alive after
    // Forget.
    ~KeyChannel() override {
        Stop();
        port_.Forget(queue_);
    }

    crelink::ReadOutcome Read(std::vector<uint8_t>& report) override {
        std::unique_lock lock(queue_->mutex);
        ++queue_->reads;
        queue_->changed.notify_all();
        queue_->changed.wait(lock, [&] { return queue_->stopped || !queue_->reports.empty(); });
        // Stopping wins over reports still queued: they are not returned, and later calls end here
        // too.
        if (queue_->stopped) return crelink::ReadOutcome::Stopped;
        report = std::move(queue_->reports.front());
        queue_->reports.pop_front();
        return crelink::ReadOutcome::Report;
    }

    void Stop() override {
        std::lock_guard lock(queue_->mutex);
        queue_->stopped = true;
        queue_->changed.notify_all();
    }

private:
    SimulatedPort& port_;
    std::shared_ptr<KeyQueue> queue_;
};

SimulatedPort::SimulatedPort(VirtualDevice& device) : device_(device) {}
SimulatedPort::~SimulatedPort() = default;

std::vector<HidCollection> SimulatedPort::Enumerate() {
    return {
        Collection(kSelectorVirtualWrite, 30, 30, kVirtualPath),
        Collection(kSelectorKeyboardLeds, 0, 2, kLedPath),
        Collection(kSelectorKeyboardKeys, 2, 0, kKeysPath),
    };
}

bool SimulatedPort::WriteReport(const HidCollection& collection, crelink::WriteMode mode, const uint8_t* data,
                                size_t length) {
    if (!data || length == 0) return false;
    if (collection.path == kVirtualPath) {
        // The minidriver takes report writes only; a set-output-report is refused by the class driver.
        return mode == crelink::WriteMode::Interrupt && device_.Write(data, length);
    }
    if (collection.path == kLedPath) {
        std::lock_guard lock(mutex_);
        ++leds_.writes;
        leds_.last.assign(data, data + length);
        return true;
    }
    return false;
}

std::unique_ptr<crelink::HidReadChannel> SimulatedPort::OpenRead(const HidCollection& collection) {
    if (collection.path != kKeysPath) return nullptr;
    auto queue = std::make_shared<KeyQueue>();
    {
        std::lock_guard lock(mutex_);
        // Registered before the channel exists, so a report may arrive ahead of the first Read; it
        // waits in the queue.
        queues_.insert(queue);
    }
    opened_.notify_all();
    return std::make_unique<KeyChannel>(*this, std::move(queue));
}

void SimulatedPort::Forget(const std::shared_ptr<KeyQueue>& queue) {
    std::lock_guard lock(mutex_);
    queues_.erase(queue);
}

void SimulatedPort::Trace(const char*) {}

// Copies the set of queues under the port's mutex, then serves them one after another, so a slow
// callback delays the reads behind it by up to kHandledWait. The value goes out low byte first:
// 0x1302 becomes 02 13.
int SimulatedPort::DeliverMacroKey(uint16_t value, std::chrono::milliseconds waitForRead) {
    std::vector<std::shared_ptr<KeyQueue>> open;
    {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, waitForRead, [&] { return !queues_.empty(); });
        open.assign(queues_.begin(), queues_.end());
    }
    // Not under mutex_: the callback may write the LED report through this port.
    const std::vector<uint8_t> report = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    int delivered = 0;
    for (auto& q : open) {
        std::unique_lock lock(q->mutex);
        if (q->stopped) continue;
        q->reports.push_back(report);
        // With one Read already waiting, reads is 1 and the first ticket is 1; the reader takes
        // the report, runs its callback and calls Read again, which makes reads 2 and ends the
        // wait.
        const uint64_t ticket = ++q->pushed;
        q->changed.notify_all();
        ++delivered;
        // Read once before the first report, then once after each one is handled.
        q->changed.wait_for(lock, kHandledWait, [&] { return q->stopped || q->reads > ticket; });
    }
    return delivered;
}

SimulatedPort::LedState SimulatedPort::Leds() const {
    std::lock_guard lock(mutex_);
    return leds_;
}

size_t SimulatedPort::OpenKeyReads() const {
    std::lock_guard lock(mutex_);
    return queues_.size();
}

bool ParseMacroKey(const std::string& text, uint16_t* value) {
    struct Name {
        const char* name;
        uint16_t value;
    };
    static const Name kNames[] = {
        {"bank", kMacroKeyReportBank},
        {"m1", 0x1302},
        {"m2", 0x1303},
        {"m3", 0x1304},
        {"m4", 0x1305},
        {"m5", 0x1306},
        {"release", kMacroKeyReportRelease},
    };
    for (const Name& n : kNames) {
        if (text == n.name) {
            *value = n.value;
            return true;
        }
    }
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 takes hexadecimal and decimal alike: 0x1302 and 4866 are the same key.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || text[0] == '-' || text[0] == '+') return false;
    // Must precede the casts to 16 bits, which would turn 0x11302 into the valid 0x1302.
    if (v > 0xFFFF) return false;
    if (v != kMacroKeyReportRelease && v != kMacroKeyReportBank && !IsMacroKeyReport(static_cast<uint16_t>(v)))
        return false;
    *value = static_cast<uint16_t>(v);
    return true;
}

} // namespace tw3::simhid
