/*
 * Emulates kernel services in user mode with malloc, atomics and a list of fake hub devices, and
 * aborts the process when a caller breaks one of the pool, lock or request rules it checks. Tests
 * steer it through the host namespace: they set an allocation budget, cancel requests and supply
 * the hub list, then read back live blocks and traces. That state is process-wide, so a setting
 * lasts until it is changed.
 */
#include "drivers/kernel/host_kernel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace tw3::kernel {
namespace {

// Sits directly in front of the block handed out, so PoolFree finds it by stepping back one
// header.
struct BlockHeader {
    uint32_t tag;
    uint32_t magic;
    size_t size;
};
constexpr uint32_t kLiveMagic = 0x4B4C4956;

std::atomic<long> gOutstanding{0};
std::atomic<long> gFailAfter{-1};
std::mutex gTraceMutex;
std::vector<std::string> gTraces;
std::vector<host::FakeHubDevice>* gHub = nullptr;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "host kernel: %s\n", what);
    std::abort();
}

} // namespace

void* PoolAllocate(size_t bytes, uint32_t tag) noexcept {
    long budget = gFailAfter.load();
    // A negative budget means no limit. A failed exchange reloads budget, so two threads cannot
    // spend the same unit. After FailAllocationsAfter(2), two calls get past this loop and later
    // ones return null until the budget is set again.
    while (budget >= 0) {
        if (budget == 0) return nullptr;
        if (gFailAfter.compare_exchange_weak(budget, budget - 1)) break;
    }
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h) return nullptr;
    *h = {tag, kLiveMagic, bytes};
    ++gOutstanding;
    // Fresh pool holds garbage; so does this, so a core that forgets to initialise shows it.
    std::memset(h + 1, 0xA5, bytes);
    return h + 1;
}

void PoolFree(void* block, uint32_t tag) noexcept {
    // Stricter than free(): a null block aborts, so callers must check before freeing.
    if (!block) Fail("free of a null block");
    auto* h = static_cast<BlockHeader*>(block) - 1;
    if (h->magic != kLiveMagic) Fail("free of a block that is not live");
    if (h->tag != tag) Fail("block freed with a tag it was not allocated with");
    h->magic = 0;
    --gOutstanding;
    std::free(h);
}

void SpinLockInit(SpinLock& lock) noexcept { __atomic_store_n(&lock.word, 0, __ATOMIC_RELEASE); }

LockLevel SpinLockAcquire(SpinLock& lock) noexcept {
    for (;;) {
        // Reset on each turn, because a failed exchange overwrites it with the lock's current
        // value. The lock is not recursive: a thread that already holds it would spin here
        // forever.
        uint64_t expected = 0;
        if (__atomic_compare_exchange_n(&lock.word, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            return 2;
        }
        std::this_thread::yield();
    }
}

void SpinLockRelease(SpinLock& lock, LockLevel previous) noexcept {
    if (previous != 2) Fail("spin lock released with a level it did not return");
    // The exchange clears the word and shows in the same step whether it was held.
    if (__atomic_exchange_n(&lock.word, 0, __ATOMIC_RELEASE) != 1) Fail("release of a spin lock not held");
}

uint32_t RequestControlCode(Request* r) noexcept { return r->controlCode; }
void* RequestUserBuffer(Request* r) noexcept { return r->userBuffer; }
uint32_t RequestOutputLength(Request* r) noexcept { return r->outputLength; }
uint32_t RequestInputLength(Request* r) noexcept { return r->inputLength; }
void* RequestInputBuffer(Request* r) noexcept { return r->inputBuffer; }
Status RequestStatus(Request* r) noexcept { return r->status; }
void RequestSetStatus(Request* r, Status s) noexcept { r->status = s; }
void RequestSetInformation(Request* r, uintptr_t information) noexcept { r->information = information; }

void RequestComplete(Request* r, Status s, uintptr_t information) noexcept {
    // A queued request must go through RequestDisarmCancel first; otherwise a later cancel could
    // run the routine on a request already handed back.
    if (r->cancelRoutine.load() != nullptr) Fail("request completed with its cancel routine still armed");
    r->status = s;
    r->information = information;
    if (r->completions.fetch_add(1) != 0) Fail("request completed twice");
}

void RequestMarkPending(Request* r) noexcept { r->pending = true; }

bool RequestArmCancel(Request* r, CancelRoutine routine, void* context) noexcept {
    r->cancelContext = context;
    // The context is stored first, so whoever takes the routine finds it set. Storing the routine
    // before reading the flag mirrors BeginCancel, which sets the flag before taking the routine,
    // so a cancel cannot slip between the two unnoticed.
    r->cancelRoutine.store(routine);
    if (r->cancelled.load()) {
        // Cancelled before it was armed: whoever takes the routine back owns the request.
        return r->cancelRoutine.exchange(nullptr) == nullptr;
    }
    return true;
}

bool RequestDisarmCancel(Request* r) noexcept { return r->cancelRoutine.exchange(nullptr) != nullptr; }

void Trace(const char* format, ...) noexcept {
    // Longer messages are cut to 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(gTraceMutex);
    gTraces.emplace_back(text);
}

bool ForEachHubDevice(HubVisitor visit, void* context) noexcept {
    // An empty list still returns true; only a null list counts as the driver not being loaded.
    if (!gHub) return false;
    for (auto& d : *gHub) visit(context, reinterpret_cast<HubDevice*>(&d));
    return true;
}

bool HubDeviceHardwareId(HubDevice* device, char16_t* buffer, uint32_t capacityBytes,
                         uint32_t* bytesReturned) noexcept {
    auto& d = *reinterpret_cast<host::FakeHubDevice*>(device);
    if (d.propertyFails) return false;
    std::u16string value = d.hardwareId;
    value.push_back(u'\0');
    value.push_back(u'\0');
    // The count includes both zeros: a two-character ID occupies 8 bytes.
    uint32_t bytes = static_cast<uint32_t>(value.size() * sizeof(char16_t));
    if (bytes > capacityBytes) return false; // the kernel reports a too-small buffer
    // Fill the rest with non-zero so a parse that runs past the property shows up.
    for (uint32_t i = 0; i < capacityBytes / 2; ++i) buffer[i] = u'F';
    std::memcpy(buffer, value.data(), bytes);
    // Lets a test make the property claim a false length. With 8 real bytes, a claim of 200 and a
    // capacity of 64, the caller is told 64 and finds the filler after the zeros.
    if (d.propertyBytes) bytes = d.propertyBytes < capacityBytes ? d.propertyBytes : capacityBytes;
    *bytesReturned = bytes;
    return true;
}

bool HubDeviceHasAttached(HubDevice* device) noexcept {
    return reinterpret_cast<host::FakeHubDevice*>(device)->attached;
}

Status HubSendPortRequest(HubDevice* device, uint32_t controlCode, bool* built) noexcept {
    auto& d = *reinterpret_cast<host::FakeHubDevice*>(device);
    *built = !d.buildFails;
    if (d.buildFails) return kInsufficientResources;
    // Only requests that were built are recorded, so a build failure leaves the list unchanged.
    d.requests.push_back(controlCode);
    return d.requestStatus;
}

namespace host {

CancelRoutine BeginCancel(Request& r) {
    r.cancelled.store(true);
    // The exchange lets just one side have the routine: if RequestDisarmCancel got there first,
    // this returns null and FinishCancel does nothing.
    return r.cancelRoutine.exchange(nullptr);
}

void FinishCancel(Request& r, CancelRoutine routine) {
    if (routine) routine(r.cancelContext, &r);
}

bool Cancel(Request& r) {
    CancelRoutine routine = BeginCancel(r);
    FinishCancel(r, routine);
    return routine != nullptr;
}

long OutstandingBlocks() { return gOutstanding.load(); }
void FailAllocationsAfter(long successes) { gFailAfter.store(successes); }

std::vector<std::string> TakeTraces() {
    std::lock_guard<std::mutex> hold(gTraceMutex);
    std::vector<std::string> out;
    // Swapping under the lock empties the log, so each trace is returned once.
    out.swap(gTraces);
    return out;
}

// The list is borrowed, not copied: it must outlive its use here, and requests sent to a device
// are recorded in the caller's own elements.
void SetHub(std::vector<FakeHubDevice>* devices) { gHub = devices; }

} // namespace host
} // namespace tw3::kernel
