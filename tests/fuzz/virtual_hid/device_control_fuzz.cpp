// Drives the minidriver's device-control entry with whatever the fuzzer makes of it: any code and
// length, report bytes of every ID, reads with buffers of any size, cancellations that run at once
// or are left half-begun while writes arrive, pool failures and a hub whose hardware IDs are
// fuzzed too. Buffers are exactly as long as their lengths say, so ASan sees any overrun. At the end
// every request must have completed exactly once and every pool block must be back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "drivers/kernel/host_kernel.h"
#include "drivers/virtual_hid/hid_core.h"

namespace {

using namespace tw3;
using kernel::Request;

// Holds the request together with the packet and bytes it points to, since a pending request may
// use them long after the call that sent it. Each one is allocated separately, so these addresses
// stay fixed while the queue grows.
struct Pending {
    Request request;
    vhid::TransferPacket packet{};
    std::vector<uint8_t> bytes;
    kernel::CancelRoutine begun = nullptr; // cancellation started but not finished
};

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "fault: %s\n", what);
    std::abort();
}

const uint32_t kCodes[] = {
    vhid::kIoctlGetDeviceDescriptor, vhid::kIoctlGetReportDescriptor, vhid::kIoctlReadReport,
    vhid::kIoctlWriteReport,         vhid::kIoctlGetDeviceAttributes, vhid::kIoctlSetFeature,
    vhid::kIoctlGetFeature,          vhid::kIoctlActivateDevice,      vhid::kIoctlSetOutputReport,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    kernel::host::FailAllocationsAfter(-1);
    const long baseline = kernel::host::OutstandingBlocks();

    std::vector<kernel::host::FakeHubDriver> hubs(in.ConsumeIntegralInRange<size_t>(0, 2));
    for (size_t h = 0; h < hubs.size(); ++h) {
        hubs[h].name = vhid::kHubDriverNames[h];
        hubs[h].devices.resize(in.ConsumeIntegralInRange<size_t>(0, 3));
        for (auto& d : hubs[h].devices) {
            std::string id = in.ConsumeRandomLengthString(40);
            d.hardwareId.assign(id.begin(), id.end());
            d.pdo = in.ConsumeBool();
            d.propertyBytes = in.ConsumeIntegralInRange<uint32_t>(0, 90);
            d.attached = in.ConsumeBool();
            d.buildFails = in.ConsumeBool();
            d.hangs = in.ConsumeBool();
        }
    }
    kernel::host::SetHubDrivers(&hubs);

    vhid::HidDevice device;
    vhid::AddDevice(device);
    std::deque<std::unique_ptr<Pending>> requests;

    while (in.remaining_bytes() > 0) {
        const int op = in.ConsumeIntegralInRange(0, 6);
        if (op <= 2) {
            auto& p = *requests.emplace_back(std::make_unique<Pending>());
            const uint32_t code = op == 0            ? vhid::kIoctlWriteReport
                                  : op == 1          ? vhid::kIoctlReadReport
                                  : in.ConsumeBool() ? in.PickValueInArray(kCodes)
                                                     : in.ConsumeIntegral<uint32_t>();
            p.request.controlCode = code;
            const bool packetRequest =
                code == vhid::kIoctlWriteReport || code == vhid::kIoctlSetFeature || code == vhid::kIoctlGetFeature;
            if (packetRequest) {
                p.bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 40));
                if (!p.bytes.empty() && in.ConsumeBool()) p.bytes[0] = in.ConsumeBool() ? 6 : 7;
                p.packet.reportBuffer = in.ConsumeBool() || p.bytes.empty() ? p.bytes.data() : nullptr;
                p.packet.reportBufferLen = static_cast<uint32_t>(p.bytes.size());
                p.request.userBuffer = in.ConsumeProbability<float>() < 0.05f ? nullptr : &p.packet;
            } else {
                p.bytes.resize(in.ConsumeIntegralInRange<size_t>(0, 400));
                p.request.userBuffer = p.bytes.data();
                p.request.outputLength = static_cast<uint32_t>(p.bytes.size());
            }
            p.request.cancelled = in.ConsumeProbability<float>() < 0.05f;
            p.request.session = in.ConsumeProbability<float>() < 0.1f ? 2 : kernel::host::kConsoleSession;
            p.request.administrator = in.ConsumeBool();
            const kernel::Status s = vhid::DeviceControl(device, &p.request);
            kernel::host::Dispatched(p.request, s);
            if (s != kernel::kPending && p.request.completions != 1) Fault("returned without completing");
            if (p.request.completions == 1 && p.request.information > p.bytes.size() &&
                code != vhid::kIoctlWriteReport) {
                Fault("information larger than the buffer");
            }
        } else if (!requests.empty()) {
            auto& p = *requests[in.ConsumeIntegralInRange<size_t>(0, requests.size() - 1)];
            if (op == 3) {
                kernel::host::Cancel(p.request);
            } else if (op == 4 && !p.begun) {
                p.begun = kernel::host::BeginCancel(p.request);
            } else if (op == 5 && p.begun) {
                kernel::host::FinishCancel(p.request, p.begun);
                p.begun = nullptr;
            } else if (op == 6) {
                kernel::host::FailAllocationsAfter(in.ConsumeIntegralInRange<long>(-1, 3));
                kernel::host::RunQueuedWork();
            }
        }
    }

    for (auto& p : requests) {
        if (p->begun) kernel::host::FinishCancel(p->request, p->begun);
        if (p->request.completions == 0) kernel::host::Cancel(p->request);
        if (p->request.completions != 1) Fault("a request did not complete exactly once");
    }
    kernel::host::RunQueuedWork();
    vhid::RemoveDevice(device);
    kernel::host::FailAllocationsAfter(-1);
    if (kernel::host::OutstandingBlocks() != baseline) Fault("pool blocks leaked");
    if (!kernel::host::Leftovers().empty()) Fault(kernel::host::Leftovers().c_str());
    kernel::host::SetHubDrivers(nullptr);
    kernel::host::TakeTraces();
    return 0;
}
