// What Crelink's core needs from the system's HID stack: the list of collections with their
// identities, output reports, and a blocking read channel that can be stopped from another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw3::crelink {

struct HidIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t inputReportLength = 0; // bytes including the report id, 0 = none
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
    bool writable = false; // the collection could be opened for writing
    bool userMode = false; // served by the library itself, no device: never counted as one
};

struct HidCollection {
    HidIdentity identity;
    std::u16string path; // the system's device interface path
};

enum class ReadOutcome { Report, Stopped, Failed };

// One open collection that a standing read waits on. Read blocks until a report arrives, the
// channel is stopped, or the device fails (unplugged). Stop is called from another thread and
// makes the current and every later Read return Stopped.
class HidReadChannel {
public:
    virtual ~HidReadChannel() = default;
    virtual ReadOutcome Read(std::vector<uint8_t>& report) = 0;
    virtual void Stop() = 0;
};

// Interrupt: the report goes out as an ordinary output report (WriteFile).
// Control: it is set through the control pipe, the way status reports such as LEDs are set.
enum class WriteMode { Interrupt, Control };

class HidPort {
public:
    virtual ~HidPort() = default;
    virtual std::vector<HidCollection> Enumerate() = 0;
    virtual bool WriteReport(const HidCollection& collection, WriteMode mode, const uint8_t* data, size_t length) = 0;
    virtual std::unique_ptr<HidReadChannel> OpenRead(const HidCollection& collection) = 0;
    virtual void Trace(const char* text) = 0;
};

} // namespace tw3::crelink
