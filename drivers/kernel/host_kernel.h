// User-mode stand-in for the kernel services, for the host tests and the fuzzer. It behaves like the
// kernel where the cores can tell: requests are completed once, cancellation races through the armed
// routine, pool blocks carry their tag, and the USB hub is a list of fake devices.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/kernel/kernel.h"

namespace tw3::kernel {

struct Request {
    uint32_t controlCode = 0;
    void* userBuffer = nullptr;
    uint32_t outputLength = 0;
    uint32_t inputLength = 0;
    void* inputBuffer = nullptr;

    Status status = kSuccess;
    uintptr_t information = 0;
    std::atomic<int> completions{0};
    bool pending = false;

    std::atomic<bool> cancelled{false};
    std::atomic<CancelRoutine> cancelRoutine{nullptr};
    void* cancelContext = nullptr;
};

namespace host {

// Cancels a request the way the I/O manager does: sets the flag and runs the armed routine, if any.
// Returns true when a routine ran.
bool Cancel(Request& r);
// The first half of Cancel: the flag is set and the routine taken, but it has not run yet. Run it
// with FinishCancel; between the two the request is in the window where cancellation has begun.
CancelRoutine BeginCancel(Request& r);
void FinishCancel(Request& r, CancelRoutine routine);

// Pool bookkeeping: blocks outstanding, and a countdown after which allocations fail (-1: never).
long OutstandingBlocks();
void FailAllocationsAfter(long successes);

std::vector<std::string> TakeTraces();

struct FakeHubDevice {
    std::u16string hardwareId; // returned with its terminator and a second zero, as a multi-string
    bool propertyFails = false;
    uint32_t propertyBytes = 0; // when non-zero, the byte count the property claims (capped)
    bool attached = true;
    bool buildFails = false;
    Status requestStatus = kSuccess;
    std::vector<uint32_t> requests; // control codes sent to the device above
};

// The hub driver's device list; nullptr means the hub driver is not loaded.
void SetHub(std::vector<FakeHubDevice>* devices);

} // namespace host
} // namespace tw3::kernel
