#include "libs/crelink/user_mode_device.h"

#include "common/protocol.h"
#include "libs/crelink/selector_match.h"

namespace tw3::crelink {

bool IsVirtualInjectionCollection(const HidIdentity& identity) noexcept {
    return !identity.userMode && SelectorMatches(kSelectorVirtualWrite, identity);
}

std::vector<HidCollection> UserModePort::Enumerate() {
    std::vector<HidCollection> found = system_.Enumerate();
    for (const HidCollection& c : found)
        if (IsVirtualInjectionCollection(c.identity)) return found;
    HidCollection standIn;
    standIn.identity.vendorId = kVirtualVendorId;
    standIn.identity.productId = kVirtualProductId;
    standIn.identity.usagePage = kSelectorVirtualWrite.usagePage;
    standIn.identity.usage = kSelectorVirtualWrite.usage;
    standIn.identity.inputReportLength = sizeof(InjectReport);
    standIn.identity.outputReportLength = sizeof(InjectReport);
    standIn.identity.writable = true;
    standIn.identity.userMode = true;
    standIn.path = kUserModeDevicePath;
    found.push_back(standIn);
    return found;
}

bool UserModePort::WriteReport(const HidCollection& collection, WriteMode mode, const uint8_t* data, size_t length) {
    const bool standIn = collection.path == kUserModeDevicePath;
    if (!standIn && !(always_.load() && IsVirtualInjectionCollection(collection.identity)))
        return system_.WriteReport(collection, mode, data, length);
    // The minidriver takes report writes only; the class driver refuses a set-output-report.
    if (mode != WriteMode::Interrupt || !data || length == 0) return false;
    return Serve(data, length);
}

bool UserModePort::Serve(const uint8_t* data, size_t length) {
    if (data[0] == kPortCommandReportId) {
        // Cycling another device's USB port needs the driver; there is nothing to do it with here.
        system_.Trace("Crelink: the port command needs the virtual device's driver; refused");
        return false;
    }
    if (data[0] != kInjectReportId) return true; // the minidriver takes it and completes a zeroed report
    std::lock_guard lock(mutex_);
    // What the minidriver hands back: the report without its id, whose first byte names the input report.
    const std::vector<InputEvent> events = translator_.Translate(data + 1, length - 1, sink_.NumLockOn());
    ++served_;
    if (!events.empty()) sink_.Send(events);
    return true;
}

bool UserModePort::ServeAlways(bool on) {
    const bool was = always_.exchange(on);
    if (was && !on) {
        bool driver = false;
        for (const HidCollection& c : system_.Enumerate()) driver = driver || IsVirtualInjectionCollection(c.identity);
        if (driver) ReleaseHeld();
    }
    return was;
}

void UserModePort::ReleaseHeld() {
    std::lock_guard lock(mutex_);
    const std::vector<InputEvent> events = translator_.ReleaseAll(sink_.NumLockOn());
    if (!events.empty()) sink_.Send(events);
}

std::unique_ptr<HidReadChannel> UserModePort::OpenRead(const HidCollection& collection) {
    // The stand-in has no input reports to read: its input goes straight to the system.
    if (collection.path == kUserModeDevicePath) return nullptr;
    return system_.OpenRead(collection);
}

} // namespace tw3::crelink
