// The virtual HID device in user mode: the minidriver core, served through the user-mode kernel,
// behind a reader that plays the HID class driver. The reader keeps reads pending in the core, as
// the class driver's continuous reads do, so every report written goes through the core's queues;
// each read the core completes is turned into input events on the thread whose write completed
// it and handed to the sink, in the order the core completed them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "drivers/virtual_hid/hid_core.h"
#include "libs/crelink/input_translation.h"

namespace tw3::simhid {

// The translation is Crelink's own, the one its user-mode device uses.
using crelink::EventKind;
using crelink::InputEvent;
using crelink::InputSink;
using crelink::KeyInfo;
using crelink::MouseButton;
using crelink::ReportTranslator;

class VirtualDevice {
public:
    explicit VirtualDevice(InputSink& sink, size_t pendingReads = 4);
    // Stops the reader, cancels its reads and frees what the core still queues. Keys the last
    // reports left down stay down; call ReleaseAll first to let them go.
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    // One report write of the class driver (byte 0 the report id). True when the core took it.
    bool Write(const uint8_t* report, size_t length);
    // Waits until every report written so far has been read back and handed to the sink.
    void WaitIdle();
    // Sends the releases of every key and button the reports left down.
    void ReleaseAll();

    struct Counters {
        uint64_t written = 0;   // reports the core took
        uint64_t delivered = 0; // reads completed with a report and handed on
        uint64_t failedReads = 0;
    };
    Counters GetCounters() const;
    std::vector<uint8_t> LastWritten() const;
    std::vector<uint8_t> HeldUsages() const;

private:
    struct PendingRead;
    void Submit();
    void Deliver();

    InputSink& sink_;
    vhid::HidDevice device_{};
    std::mutex translateMutex_; // the translator and the sink: one deliverer, or ReleaseAll; taken before mutex_
    ReportTranslator translator_;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool stopping_ = false;
    std::deque<std::unique_ptr<PendingRead>> reads_; // in the order they were sent to the core
    Counters counters_;
    uint64_t queued_ = 0; // reports written that a read has still to return
    std::vector<uint8_t> lastWritten_;
    std::vector<uint8_t> held_;
};

} // namespace tw3::simhid
