#include "drivers/virtual_hid/hid_core.h"

namespace tw3::vhid {

using namespace tw3::kernel;

const uint8_t kHidDescriptor[kHidDescriptorSize] = {0x09, 0x21, 0x00, 0x01, 0x00, 0x01, 0x22, 0x49, 0x01};

// One item a line with what it declares, as a HID descriptor is read.
// clang-format off
const uint8_t kReportDescriptor[kReportDescriptorSize] = {
    // Report 1: system control.
    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x80,       // Usage (System Control)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x01,       // Report ID (1)
    0x09, 0x81,       // Usage (System Power Down)
    0x09, 0x82,       // Usage (System Sleep)
    0x09, 0x83,       // Usage (System Wake Up)
    0x15, 0x00,       // Logical Minimum (0)
    0x25, 0x01,       // Logical Maximum (1)
    0x75, 0x01,       // Report Size (1)
    0x95, 0x03,       // Report Count (3)
    0x81, 0x06,       // Input (Data, Variable, Relative)
    0x75, 0x05,       // Report Size (5)
    0x95, 0x01,       // Report Count (1)
    0x81, 0x01,       // Input (Constant, Array, Absolute)
    0xC0,             // End Collection
    // Report 2: mouse with absolute X, Y, Z (the collection the mouse filter sits on).
    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x02,       // Usage (Mouse)
    0xA1, 0x01,       // Collection (Application)
    0x09, 0x01,       // Usage (Pointer)
    0xA1, 0x00,       // Collection (Physical)
    0x85, 0x02,       // Report ID (2)
    0x05, 0x09,       // Usage Page (Button)
    0x19, 0x01,       // Usage Minimum (Button 1)
    0x29, 0x05,       // Usage Maximum (Button 5)
    0x15, 0x00,       // Logical Minimum (0)
    0x25, 0x01,       // Logical Maximum (1)
    0x75, 0x01,       // Report Size (1)
    0x95, 0x05,       // Report Count (5)
    0x81, 0x02,       // Input (Data, Variable, Absolute)
    0x75, 0x03,       // Report Size (3)
    0x95, 0x01,       // Report Count (1)
    0x81, 0x01,       // Input (Constant, Array, Absolute)
    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x38,       // Usage (Wheel)
    0x36, 0x01, 0x80, // Physical Minimum (-32767)
    0x46, 0xFF, 0x7F, // Physical Maximum (32767)
    0x16, 0x01, 0x80, // Logical Minimum (-32767)
    0x26, 0xFF, 0x7F, // Logical Maximum (32767)
    0x75, 0x10,       // Report Size (16)
    0x95, 0x01,       // Report Count (1)
    0x81, 0x06,       // Input (Data, Variable, Relative)
    0x09, 0x30,       // Usage (X)
    0x09, 0x31,       // Usage (Y)
    0x09, 0x32,       // Usage (Z)
    0x36, 0x00, 0x00, // Physical Minimum (0)
    0x46, 0xFF, 0x7F, // Physical Maximum (32767)
    0x16, 0x00, 0x00, // Logical Minimum (0)
    0x26, 0xFF, 0x7F, // Logical Maximum (32767)
    0x75, 0x10,       // Report Size (16)
    0x95, 0x03,       // Report Count (3)
    0x81, 0x02,       // Input (Data, Variable, Absolute)
    0xC0,             // End Collection
    0xC0,             // End Collection
    // Report 3: relative mouse.
    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x02,       // Usage (Mouse)
    0xA1, 0x01,       // Collection (Application)
    0x09, 0x01,       // Usage (Pointer)
    0xA1, 0x00,       // Collection (Physical)
    0x85, 0x03,       // Report ID (3)
    0x05, 0x09,       // Usage Page (Button)
    0x19, 0x01,       // Usage Minimum (Button 1)
    0x29, 0x05,       // Usage Maximum (Button 5)
    0x15, 0x00,       // Logical Minimum (0)
    0x25, 0x01,       // Logical Maximum (1)
    0x75, 0x01,       // Report Size (1)
    0x95, 0x05,       // Report Count (5)
    0x81, 0x02,       // Input (Data, Variable, Absolute)
    0x75, 0x03,       // Report Size (3)
    0x95, 0x01,       // Report Count (1)
    0x81, 0x01,       // Input (Constant, Array, Absolute)
    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x38,       // Usage (Wheel)
    0x36, 0x01, 0x80, // Physical Minimum (-32767)
    0x46, 0xFF, 0x7F, // Physical Maximum (32767)
    0x16, 0x01, 0x80, // Logical Minimum (-32767)
    0x26, 0xFF, 0x7F, // Logical Maximum (32767)
    0x75, 0x10,       // Report Size (16)
    0x95, 0x01,       // Report Count (1)
    0x81, 0x06,       // Input (Data, Variable, Relative)
    0x09, 0x30,       // Usage (X)
    0x09, 0x31,       // Usage (Y)
    0x09, 0x32,       // Usage (Z)
    0x36, 0x01, 0x80, // Physical Minimum (-32767)
    0x46, 0xFF, 0x7F, // Physical Maximum (32767)
    0x16, 0x01, 0x80, // Logical Minimum (-32767)
    0x26, 0xFF, 0x7F, // Logical Maximum (32767)
    0x75, 0x10,       // Report Size (16)
    0x95, 0x03,       // Report Count (3)
    0x81, 0x06,       // Input (Data, Variable, Relative)
    0xC0,             // End Collection
    0xC0,             // End Collection
    // Report 4: keyboard, 28 usages.
    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x06,       // Usage (Keyboard)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x04,       // Report ID (4)
    0x05, 0x07,       // Usage Page (Keyboard/Keypad)
    0x19, 0x00,       // Usage Minimum (0x0)
    0x29, 0xFF,       // Usage Maximum (0xFF)
    0x15, 0x00,       // Logical Minimum (0)
    0x25, 0xFF,       // Logical Maximum (0xFF, read as unsigned)
    0x75, 0x08,       // Report Size (8)
    0x95, 0x1C,       // Report Count (28)
    0x81, 0x00,       // Input (Data, Array, Absolute)
    0xC0,             // End Collection
    // Report 5: consumer control.
    0x05, 0x0C,       // Usage Page (Consumer)
    0x09, 0x01,       // Usage (Consumer Control)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x05,       // Report ID (5)
    0x19, 0x00,       // Usage Minimum (0x0)
    0x2A, 0xFF, 0xFF, // Usage Maximum (0xFFFF)
    0x15, 0x00,       // Logical Minimum (0)
    0x26, 0xFF, 0xFF, // Logical Maximum (0xFFFF, read as unsigned)
    0x75, 0x10,       // Report Size (16)
    0x95, 0x01,       // Report Count (1)
    0x81, 0x00,       // Input (Data, Array, Absolute)
    0xC0,             // End Collection
    // Report 6: vendor 0xFF00 usage 1, the injection channel.
    0x06, 0x00, 0xFF, // Usage Page (vendor-defined 0xFF00)
    0x09, 0x01,       // Usage (0x01)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x06,       // Report ID (6)
    0x19, 0x00,       // Usage Minimum (0x0)
    0x29, 0xFF,       // Usage Maximum (0xFF)
    0x15, 0x00,       // Logical Minimum (0)
    0x26, 0xFF, 0x00, // Logical Maximum (255)
    0x75, 0x08,       // Report Size (8)
    0x96, 0x1D, 0x00, // Report Count (29)
    0x91, 0x00,       // Output (Data, Array, Absolute)
    0x19, 0x00,       // Usage Minimum (0x0)
    0x29, 0xFF,       // Usage Maximum (0xFF)
    0x15, 0x00,       // Logical Minimum (0)
    0x26, 0xFF, 0x00, // Logical Maximum (255)
    0x75, 0x08,       // Report Size (8)
    0x96, 0x1D, 0x00, // Report Count (29)
    0x81, 0x00,       // Input (Data, Array, Absolute)
    0xC0,             // End Collection
    // Report 7: vendor 0xFF00 usage 2, the port command.
    0x06, 0x00, 0xFF, // Usage Page (vendor-defined 0xFF00)
    0x09, 0x02,       // Usage (0x02)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x07,       // Report ID (7)
    0x19, 0x00,       // Usage Minimum (0x0)
    0x29, 0xFF,       // Usage Maximum (0xFF)
    0x15, 0x00,       // Logical Minimum (0)
    0x26, 0xFF, 0x00, // Logical Maximum (255)
    0x75, 0x08,       // Report Size (8)
    0x96, 0x1D, 0x00, // Report Count (29)
    0x91, 0x00,       // Output (Data, Array, Absolute)
    0x19, 0x00,       // Usage Minimum (0x0)
    0x29, 0xFF,       // Usage Maximum (0xFF)
    0x15, 0x00,       // Logical Minimum (0)
    0x26, 0xFF, 0x00, // Logical Maximum (255)
    0x75, 0x08,       // Report Size (8)
    0x96, 0x1D, 0x00, // Report Count (29)
    0x81, 0x00,       // Input (Data, Array, Absolute)
    0xC0,             // End Collection
};
// clang-format on

namespace {

template <typename Node>
void Append(NodeQueue<Node>& q, Node* n) noexcept {
    n->next = nullptr;
    if (q.tail) {
        q.tail->next = n;
    } else {
        q.head = n;
    }
    q.tail = n;
}

template <typename Node>
Node* PopFront(NodeQueue<Node>& q) noexcept {
    Node* n = q.head;
    if (n) {
        q.head = n->next;
        if (!q.head) q.tail = nullptr;
        n->next = nullptr;
    }
    return n;
}

// Unlinks the read node of `r`, if it is still queued; returns it.
ReadNode* Unlink(NodeQueue<ReadNode>& q, Request* r) noexcept {
    ReadNode* prev = nullptr;
    for (ReadNode* n = q.head; n; prev = n, n = n->next) {
        if (n->request != r) continue;
        if (prev) {
            prev->next = n->next;
        } else {
            q.head = n->next;
        }
        if (q.tail == n) q.tail = prev;
        n->next = nullptr;
        return n;
    }
    return nullptr;
}

template <typename Node>
Node* NewNode() noexcept {
    return static_cast<Node*>(PoolAllocate(sizeof(Node), kPoolTag));
}

// What a handler decided for the request it serves: the dispatch completes it with these, unless
// the status is kPending (the request is queued and someone else completes it).
struct Outcome {
    Status status;
    uintptr_t information;
};

// Another request, found under the lock, to complete once the lock is released.
struct Completion {
    Request* request = nullptr;
    Outcome outcome{kSuccess, 0};

    void Finish() noexcept {
        if (request) RequestComplete(request, outcome.status, outcome.information);
    }
};

// Copies a report into a read; the report is consumed whatever the outcome.
Outcome Satisfy(Request* read, const ReportNode& report) noexcept {
    void* out = RequestUserBuffer(read);
    if (RequestOutputLength(read) < kReportSize || !out) return {kBufferTooSmall, 0};
    __builtin_memcpy(out, report.bytes, kReportSize);
    return {kSuccess, kReportSize};
}

// Pairs the oldest queued read with the oldest report. A read whose cancellation has begun is only
// dropped from the queue (its cancel routine completes it) and the report waits for the next read,
// so no request is completed twice and no report is lost to a dying read. Lock held.
Completion MatchOldest(HidDevice& d) noexcept {
    while (d.reads.head && d.reports.head) {
        ReadNode* readNode = PopFront(d.reads);
        Request* read = readNode->request;
        PoolFree(readNode, kPoolTag);
        if (!RequestDisarmCancel(read)) continue;
        ReportNode* report = PopFront(d.reports);
        const Completion c{read, Satisfy(read, *report)};
        PoolFree(report, kPoolTag);
        return c;
    }
    return {};
}

void CancelRead(void* context, Request* r) noexcept {
    auto& d = *static_cast<HidDevice*>(context);
    LockLevel level = SpinLockAcquire(d.lock);
    ReadNode* n = Unlink(d.reads, r);
    SpinLockRelease(d.lock, level);
    if (n) PoolFree(n, kPoolTag);
    RequestComplete(r, kCancelled, 0);
}

// Queues a read behind the others: kPending, or why the read must be completed at once instead.
// Lock held.
Outcome QueueRead(HidDevice& d, Request* r) noexcept {
    auto* n = NewNode<ReadNode>();
    if (!n) return {kInsufficientResources, 0};
    n->request = r;
    Append(d.reads, n);
    if (!RequestArmCancel(r, CancelRead, &d)) {
        Unlink(d.reads, r);
        PoolFree(n, kPoolTag);
        return {kCancelled, 0};
    }
    RequestMarkPending(r);
    return {kPending, 0};
}

Outcome Read(HidDevice& d, Request* r) noexcept {
    Outcome outcome{kSuccess, 0};
    Completion matched;
    LockLevel level = SpinLockAcquire(d.lock);
    if (!d.reports.head || d.reads.head) {
        outcome = QueueRead(d, r);
        if (outcome.status == kPending) matched = MatchOldest(d);
    } else {
        ReportNode* report = PopFront(d.reports);
        outcome = Satisfy(r, *report);
        PoolFree(report, kPoolTag);
    }
    SpinLockRelease(d.lock, level);
    matched.Finish();
    return outcome;
}

// Whether a user-mode writer sits at the physical console, so a program in a background session
// of fast user switching cannot type into the user in front of the screen. A write a driver makes
// from a system thread has no user behind it and is taken (kernel mode can inject input anyway).
// The class driver sends a write from the writer's own IRP_MJ_WRITE, below DISPATCH_LEVEL, where
// the session can be asked (the host kernel fails a test that asks it higher).
bool FromConsole(Request* r) noexcept {
    uint32_t session = 0;
    if (!RequestorSession(r, &session)) return true;
    return session == ActiveConsoleSession();
}

// Remembers what an input report about to be queued holds down. Lock held.
void NoteInput(HidDevice& d, const ReportNode& node) noexcept {
    const uint8_t id = node.bytes[0];
    if (id > 0 && id < kInputReportIds) __builtin_memcpy(d.lastInput[id], node.bytes, kReportSize);
}

void PortWork(Work* work, void* context) noexcept;

// Hands a port command to a work item: the hub walk and the token check need PASSIVE_LEVEL, and the
// write must not wait for either. One command at a time; one that comes meanwhile is dropped.
void StartPortCommand(HidDevice& d, Request* r, const uint8_t* b, uint32_t length) noexcept {
    LockLevel level = SpinLockAcquire(d.lock);
    const bool busy = d.portBusy;
    d.portBusy = true;
    SpinLockRelease(d.lock, level);
    if (busy) {
        Trace("port command dropped: another is still running\n");
        return;
    }
    Work* work = nullptr;
    if (Succeeded(RemoveLockAcquire(d.removeLock, &d.portBusy))) {
        work = WorkAllocate(d.self);
        if (!work) RemoveLockRelease(d.removeLock, &d.portBusy);
    }
    if (!work) {
        level = SpinLockAcquire(d.lock);
        d.portBusy = false;
        SpinLockRelease(d.lock, level);
        Trace("port command dropped: no work item\n");
        return;
    }
    const uint32_t n = length < kPortCommandBytes ? length : static_cast<uint32_t>(kPortCommandBytes);
    __builtin_memset(d.portCommand, 0, kPortCommandBytes);
    __builtin_memcpy(d.portCommand, b, n);
    d.portLength = length;
    d.portWriter = RequestorReference(r);
    WorkQueue(work, PortWork, &d);
}

void PortWork(Work* work, void* context) noexcept {
    auto& d = *static_cast<HidDevice*>(context);
    WorkFree(work);
    if (d.portWriter && PrincipalIsAdministrator(d.portWriter)) {
        PortCommand(d.portCommand, d.portLength);
    } else {
        Trace("port command ignored: the writer is not an administrator\n");
    }
    if (d.portWriter) PrincipalRelease(d.portWriter);
    d.portWriter = nullptr;
    LockLevel level = SpinLockAcquire(d.lock);
    d.portBusy = false;
    SpinLockRelease(d.lock, level);
    RemoveLockRelease(d.removeLock, &d.portBusy);
}

Outcome Write(HidDevice& d, Request* r) noexcept {
    // Injected reports come back as real input, past UIPI and onto the secure desktop: only the
    // session at the console may inject, so a background session of fast user switching cannot
    // type into the user in front of the screen.
    if (!FromConsole(r)) return {kAccessDenied, 0};
    auto* packet = static_cast<TransferPacket*>(RequestUserBuffer(r));
    // Without a report byte there is nothing to route, and L - 1 would wrap.
    if (!packet || !packet->reportBuffer || packet->reportBufferLen == 0) return {kInvalidParameter, 0};
    const uint8_t* b = packet->reportBuffer;
    const uint32_t length = packet->reportBufferLen;
    Outcome outcome{kSuccess, 0};
    bool portCommand = false;

    LockLevel level = SpinLockAcquire(d.lock);
    auto* node = NewNode<ReportNode>();
    if (!node) {
        outcome.status = kInsufficientResources;
    } else if (b[0] == kInjectReportId) {
        const uint32_t n = length - 1 < kReportSize ? length - 1 : kReportSize;
        __builtin_memset(node->bytes, 0, kReportSize);
        __builtin_memcpy(node->bytes, b + 1, n);
        NoteInput(d, *node);
        Append(d.reports, node);
        outcome.information = length - 1;
    } else if (b[0] == kPortCommandReportId) {
        PoolFree(node, kPoolTag);
        portCommand = true;
        outcome.information = length;
    } else {
        __builtin_memset(node->bytes, 0, kReportSize);
        Append(d.reports, node);
        outcome.information = length;
    }
    Completion matched = MatchOldest(d);
    SpinLockRelease(d.lock, level);

    matched.Finish();
    // Whatever the command finds, the write itself has succeeded.
    if (portCommand && length >= 2 && (b[1] == kPortCommandCycle || b[1] == kPortCommandReset))
        StartPortCommand(d, r, b, length);
    return outcome;
}

// Whether report `id`, as last queued, holds a key or button down.
bool Holds(uint8_t id, const uint8_t* b) noexcept {
    if (b[0] != id) return false;
    switch (id) {
    case 1: return (b[1] & 0x07) != 0;
    case 2:
    case 3: return (b[1] & 0x1F) != 0;
    case 4:
        for (size_t i = 1; i < 29; ++i) {
            if (b[i]) return true;
        }
        return false;
    case 5: return (b[1] | b[2]) != 0;
    default: return false;
    }
}

// The report that lets go of what `held` holds: the absolute mouse keeps its position (bytes 4 to
// 9), everything else is empty but for its ID.
void ReleaseOf(const uint8_t* held, uint8_t* out) noexcept {
    __builtin_memset(out, 0, kReportSize);
    out[0] = held[0];
    if (held[0] == 2) __builtin_memcpy(out + 4, held + 4, 6);
}

Outcome CopyOut(Request* r, const uint8_t* source, uint32_t size) noexcept {
    const uint32_t capacity = RequestOutputLength(r);
    void* out = RequestUserBuffer(r);
    if (capacity == 0) return {kBufferTooSmall, 0};
    if (!out) return {kInvalidParameter, 0};
    const uint32_t n = capacity < size ? capacity : size;
    __builtin_memcpy(out, source, n);
    return {kSuccess, n};
}

Outcome Attributes(Request* r) noexcept {
    void* out = RequestUserBuffer(r);
    if (RequestOutputLength(r) < sizeof(DeviceAttributes)) return {kBufferTooSmall, 0};
    if (!out) return {kInvalidParameter, 0};
    DeviceAttributes a{};
    a.size = sizeof(DeviceAttributes);
    a.vendorId = kVendorId;
    a.productId = kProductId;
    a.versionNumber = kVersion;
    __builtin_memcpy(out, &a, sizeof a);
    return {kSuccess, sizeof a};
}

Outcome Feature(Request* r) noexcept {
    auto* packet = static_cast<TransferPacket*>(RequestUserBuffer(r));
    if (!packet) return {kInvalidParameter, 0};
    return {packet->reportBufferLen == 0 ? kBufferTooSmall : kSuccess, 0};
}

} // namespace

void AddDevice(HidDevice& device, void* deviceObject) noexcept {
    __builtin_memset(&device, 0, sizeof device);
    SpinLockInit(device.lock);
    device.pnpState = PnpState::Added;
    device.previousPnpState = PnpState::Added;
    device.self = deviceObject;
    RemoveLockInit(device.removeLock, kPoolTag);
}

Status DeviceControl(HidDevice& device, Request* request) noexcept {
    Outcome outcome{kNotSupported, 0};
    switch (RequestControlCode(request)) {
    case kIoctlGetDeviceDescriptor: outcome = CopyOut(request, kHidDescriptor, kHidDescriptorSize); break;
    case kIoctlGetReportDescriptor: outcome = CopyOut(request, kReportDescriptor, kReportDescriptorSize); break;
    case kIoctlReadReport: outcome = Read(device, request); break;
    case kIoctlWriteReport: outcome = Write(device, request); break;
    case kIoctlGetDeviceAttributes: outcome = Attributes(request); break;
    case kIoctlSetFeature:
    case kIoctlGetFeature: outcome = Feature(request); break;
    default: break;
    }
    // A queued read belongs to the queue now: another write or its cancel routine completes it.
    if (outcome.status != kPending) RequestComplete(request, outcome.status, outcome.information);
    return outcome.status;
}

void ReleaseReports(HidDevice& device) noexcept {
    LockLevel level = SpinLockAcquire(device.lock);
    ReportNode* list = device.reports.head;
    device.reports = {};
    SpinLockRelease(device.lock, level);
    while (list) {
        ReportNode* next = list->next;
        PoolFree(list, kPoolTag);
        list = next;
    }
}

void RemoveDevice(HidDevice& device) noexcept {
    if (Succeeded(RemoveLockAcquire(device.removeLock, &device))) RemoveLockReleaseAndWait(device.removeLock, &device);
    ReleaseReports(device);
}

int ReleaseHeld(HidDevice& device) noexcept {
    // Keyboard first, then the rest in report order; nodes are taken before the lock.
    static constexpr uint8_t kOrder[] = {4, 5, 1, 3, 2};
    constexpr size_t kCount = sizeof kOrder;
    ReportNode* nodes[kCount];
    for (auto& n : nodes) n = NewNode<ReportNode>();
    Completion matched[kCount];
    size_t used = 0;
    bool starved = false;
    LockLevel level = SpinLockAcquire(device.lock);
    for (uint8_t id : kOrder) {
        if (!Holds(id, device.lastInput[id])) continue;
        ReportNode* node = nodes[used];
        if (!node) {
            starved = true;
            continue;
        }
        nodes[used] = nullptr;
        ++used;
        ReleaseOf(device.lastInput[id], node->bytes);
        NoteInput(device, *node);
        Append(device.reports, node);
    }
    for (size_t i = 0; i < used; ++i) matched[i] = MatchOldest(device);
    SpinLockRelease(device.lock, level);
    for (size_t i = 0; i < used; ++i) matched[i].Finish();
    for (auto* n : nodes) {
        if (n) PoolFree(n, kPoolTag);
    }
    if (starved) Trace("release of held keys incomplete: pool exhausted\n");
    return static_cast<int>(used);
}

void ControlLinkInit(ControlLink& link) noexcept {
    SpinLockInit(link.lock);
    link.device = nullptr;
}

void ControlAttach(ControlLink& link, HidDevice& device) noexcept {
    LockLevel level = SpinLockAcquire(link.lock);
    link.device = &device;
    SpinLockRelease(link.lock, level);
}

void ControlDetach(ControlLink& link) noexcept {
    LockLevel level = SpinLockAcquire(link.lock);
    link.device = nullptr;
    SpinLockRelease(link.lock, level);
}

void ControlCleanup(ControlLink& link) noexcept {
    LockLevel level = SpinLockAcquire(link.lock);
    HidDevice* device = link.device;
    // Held through the release so RemoveDevice cannot free the state under it.
    if (device && !Succeeded(RemoveLockAcquire(device->removeLock, &link))) device = nullptr;
    SpinLockRelease(link.lock, level);
    if (!device) return;
    ReleaseHeld(*device);
    RemoveLockRelease(device->removeLock, &link);
}

size_t ControlDeviceSecurityDescriptor(uint8_t* out, size_t capacity) noexcept {
    // S-1-5-18 (SYSTEM), S-1-5-32-544 (Administrators), S-1-5-4 (interactive users).
    struct Ace {
        uint32_t mask;
        uint8_t subCount;
        uint32_t sub[2];
    };
    constexpr uint32_t kGenericAll = 0x10000000u, kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
    constexpr Ace kAces[] = {
        {kGenericAll, 1, {18, 0}}, {kGenericAll, 2, {32, 544}}, {kGenericRead | kGenericWrite, 1, {4, 0}}};
    size_t aclSize = 8;
    for (const Ace& a : kAces) aclSize += 8 + 8 + 4u * a.subCount;
    const size_t total = 20 + aclSize;
    if (!out || capacity < total) return 0;
    __builtin_memset(out, 0, total);
    auto put16 = [out](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [put16](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    // Self-relative header: revision 1; control SE_SELF_RELATIVE | SE_DACL_PROTECTED |
    // SE_DACL_PRESENT; no owner, group or SACL; the DACL right after the header.
    out[0] = 1;
    put16(2, 0x8000 | 0x1000 | 0x0004);
    put32(16, 20);
    // ACL header: revision 2, size, ACE count.
    out[20] = 2;
    put16(22, static_cast<uint32_t>(aclSize));
    put16(24, sizeof kAces / sizeof kAces[0]);
    size_t at = 28;
    for (const Ace& a : kAces) {
        const size_t aceSize = 8 + 8 + 4u * a.subCount;
        out[at] = 0; // ACCESS_ALLOWED_ACE_TYPE, no flags
        put16(at + 2, static_cast<uint32_t>(aceSize));
        put32(at + 4, a.mask);
        out[at + 8] = 1; // SID revision
        out[at + 9] = a.subCount;
        out[at + 15] = 5; // NT authority
        for (uint8_t i = 0; i < a.subCount; ++i) put32(at + 16 + 4u * i, a.sub[i]);
        at += aceSize;
    }
    return total;
}

PnpAction OnPnp(HidDevice& device, uint8_t minor) noexcept {
    auto move = [&device](PnpState next) {
        device.previousPnpState = device.pnpState;
        device.pnpState = next;
    };
    switch (minor) {
    case kPnpStartDevice: return PnpAction::Start;
    case kPnpQueryRemoveDevice: move(PnpState::RemovePending); return PnpAction::PassDownSuccess;
    case kPnpRemoveDevice: move(PnpState::Removed); return PnpAction::PassDownSuccess;
    case kPnpCancelRemoveDevice:
    case kPnpCancelStopDevice: device.pnpState = device.previousPnpState; return PnpAction::PassDownSuccess;
    case kPnpStopDevice: move(PnpState::Stopped); return PnpAction::PassDownSuccess;
    case kPnpQueryStopDevice: move(PnpState::StopPending); return PnpAction::PassDownSuccess;
    case kPnpSurpriseRemoval: move(PnpState::SurpriseRemoved); return PnpAction::PassDownSuccess;
    case kPnpQueryId: return PnpAction::QueryId;
    default: return PnpAction::PassDown;
    }
}

void StartCompleted(HidDevice& device, Status status) noexcept {
    if (!Succeeded(status)) return;
    __builtin_memcpy(device.hidDescriptor, kHidDescriptor, kHidDescriptorSize);
    device.reportDescriptor = kReportDescriptor;
    device.previousPnpState = device.pnpState;
    device.pnpState = PnpState::Started;
}

Status QueryId(uint32_t idType, void** ids, bool* handled) noexcept {
    *ids = nullptr;
    *handled = idType == kBusQueryDeviceId || idType == kBusQueryHardwareIds;
    if (!*handled) return kSuccess;
    void* copy = PoolAllocate(kIdStringBytes, kPoolTag);
    if (!copy) return kInsufficientResources;
    __builtin_memcpy(copy, kIdMultiString.units, kIdStringBytes);
    *ids = copy;
    return kSuccess;
}

} // namespace tw3::vhid
