// User-mode stand-in for the kernel services, for the host tests and the fuzzer. It behaves like the
// kernel where the cores can tell: requests are completed once, cancellation races through the armed
// routine, pool blocks carry their tag, work runs at PASSIVE_LEVEL, and the USB hub drivers are
// lists of fake device objects with reference counts. It also checks the rules the kernel's verifier
// checks (the levels each service may be called at, spin locks, cancel routines, completion, device
// references): a core that breaks one fails the test with the rule it broke.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drivers/kernel/kernel.h"

namespace tw3::kernel {

namespace host {
// The session the fake's console is attached to, and the one a request comes from unless a test
// says otherwise.
inline constexpr uint32_t kConsoleSession = 1;
} // namespace host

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

    // Who sent it: the sender's session (none for a request a driver made on a system thread) and
    // whether its token is an administrator's.
    bool sessionKnown = true;
    uint32_t session = host::kConsoleSession;
    bool administrator = false;
};

namespace host {

// A broken rule ends the test process with the rule's text on standard error, as a bug check ends
// Windows; death tests look for that text.

// The calling thread's interrupt request level, for the life of the object (KeRaiseIrql and back).
class AtIrql {
public:
    explicit AtIrql(Irql level);
    ~AtIrql();
    AtIrql(const AtIrql&) = delete;
    AtIrql& operator=(const AtIrql&) = delete;

private:
    Irql previous_;
};

// Checks what a dispatch routine returned for a request: kPending exactly when the request was
// marked pending (the verifier's rule for STATUS_PENDING).
void Dispatched(const Request& r, Status returned);

// Cancels a request the way the I/O manager does: sets the flag and runs the armed routine, if any,
// at DISPATCH_LEVEL. Returns true when a routine ran.
bool Cancel(Request& r);
// The first half of Cancel: the flag is set and the routine taken, but it has not run yet. Run it
// with FinishCancel; between the two the request is in the window where cancellation has begun.
CancelRoutine BeginCancel(Request& r);
void FinishCancel(Request& r, CancelRoutine routine);

// Pool bookkeeping: blocks outstanding, and a countdown after which allocations fail (-1: never).
long OutstandingBlocks();
void FailAllocationsAfter(long successes);

std::vector<std::string> TakeTraces();

// The console session as the kernel reports it (fast user switching moves it).
void SetConsoleSession(uint32_t session);

// Queued work runs only when a test says so, on the calling thread at PASSIVE_LEVEL, in queue order
// (work queued meanwhile runs too). Returns how many items ran.
int RunQueuedWork();
int QueuedWork();
// Work allocation fails while this is set.
void FailWorkAllocation(bool fail);

// What is still held that a finished test should have given back: spin locks held by this thread,
// a raised level, queued or unfreed work, unreleased principals and hub references. Empty when none.
std::string Leftovers();

struct FakeHubDevice {
    bool pdo = true;           // false: a device object the hub driver made for itself (its FDO)
    std::u16string hardwareId; // returned with its terminator and a second zero, as a multi-string
    bool propertyFails = false;
    uint32_t propertyBytes = 0; // when non-zero, the byte count the property claims (capped)
    bool attached = true;       // a driver is attached above it
    bool buildFails = false;
    bool hangs = false; // the port request completes only when cancelled
    Status requestStatus = kSuccess;

    // Kept by the fake.
    bool present = true; // false once unplugged: listed no more, and its stack is gone
    int references = 0;  // on the device object itself
    int topReferences = 0;
    std::vector<uint32_t> requests; // control codes sent to the stack above it
    bool cancelled = false;         // a hung request was cancelled
    uint32_t lastTimeoutMs = 0;
};

struct FakeHubDriver {
    std::u16string name; // "\\Driver\\usbhub"
    std::vector<FakeHubDevice> devices;
    int references = 0;
};

// The loaded hub drivers; nullptr means none. Calls that come with the fake's own counters reset.
void SetHubDrivers(std::vector<FakeHubDriver>* drivers);
// Called after every hub service call with its running number from 1, so a test can unplug a
// device in the middle of a walk. Cleared by SetHubDrivers.
void SetHubCallHook(std::function<void(int call)> hook);
// Takes a device out of its driver's list, as the hub does when it is unplugged; a device object
// nobody references is then gone, and touching it is a use after free.
void Unplug(FakeHubDevice& device);

} // namespace host
} // namespace tw3::kernel
