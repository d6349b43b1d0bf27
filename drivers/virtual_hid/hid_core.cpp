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

Outcome Write(HidDevice& d, Request* r) noexcept {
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
    if (portCommand && length >= 2 && (b[1] == kPortCommandCycle || b[1] == kPortCommandReset)) PortCommand(b, length);
    return outcome;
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

uint16_t HexField(const char16_t* p) noexcept {
    uint16_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const char16_t c = p[i];
        unsigned digit = 0;
        if (c >= u'0' && c <= u'?') {
            digit = c - u'0';
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        }
        v = static_cast<uint16_t>((v << 4) | digit);
    }
    return v;
}

struct PortWalk {
    uint32_t controlCode;
    uint8_t flags;
    UsbIdentity wanted;
    bool matched;
    Status result;
};

void VisitHubDevice(void* context, HubDevice* device) noexcept {
    auto& walk = *static_cast<PortWalk*>(context);
    char16_t id[256];
    uint32_t bytes = 0;
    if (!HubDeviceHardwareId(device, id, sizeof id, &bytes)) return;
    size_t length = 0;
    const size_t limit = (bytes < sizeof id ? bytes : sizeof id) / sizeof(char16_t);
    while (length < limit && id[length] != 0) ++length;
    UsbIdentity found{};
    if (!ParseHardwareId(id, length, &found)) return;
    if ((walk.flags & kMatchVendor) && found.vendorId != walk.wanted.vendorId) return;
    if ((walk.flags & kMatchProduct) && found.productId != walk.wanted.productId) return;
    if ((walk.flags & kMatchRevision) && found.revision != walk.wanted.revision) return;
    if (!HubDeviceHasAttached(device)) return;
    bool built = false;
    const Status s = HubSendPortRequest(device, walk.controlCode, &built);
    if (!built) return;
    walk.matched = true;
    walk.result = s;
}

} // namespace

void AddDevice(HidDevice& device) noexcept {
    __builtin_memset(&device, 0, sizeof device);
    SpinLockInit(device.lock);
    device.pnpState = PnpState::Added;
    device.previousPnpState = PnpState::Added;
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

bool ParseHardwareId(const char16_t* text, size_t length, UsbIdentity* identity) noexcept {
    // "USB\VID_" 8, "vvvv&PID_" 9, "pppp&REV_" 9, "rrrr": the revision ends at character 30.
    if (!text || length < 30) return false;
    identity->vendorId = HexField(text + 8);
    identity->productId = HexField(text + 17);
    identity->revision = HexField(text + 26);
    return true;
}

Status PortCommand(const uint8_t* b, uint32_t length) noexcept {
    Trace("CycleResetDevice++: %x %x %x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(b)), length,
          length > 2 ? b[2] : 0u);
    if (length < kPortCommandMinimumLength || b[2] != kPortCommandMarker) return kUnsuccessful;
    const uint8_t flags = b[4];
    // A command that names neither vendor nor product would cycle every USB port of the machine.
    if (!(flags & (kMatchVendor | kMatchProduct))) return kInvalidParameter;
    PortWalk walk{b[1] == kPortCommandCycle ? kIoctlUsbCyclePort : kIoctlUsbResetPort,
                  flags,
                  {static_cast<uint16_t>(b[6] | (b[7] << 8)), static_cast<uint16_t>(b[8] | (b[9] << 8)),
                   static_cast<uint16_t>(b[10] | (b[11] << 8))},
                  false,
                  kUnsuccessful};
    if (!ForEachHubDevice(VisitHubDevice, &walk)) return kUnsuccessful;
    return walk.matched ? walk.result : kUnsuccessful;
}

} // namespace tw3::vhid
