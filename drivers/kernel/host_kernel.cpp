#include "drivers/kernel/host_kernel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace tw3::kernel {

struct Principal {
    uint32_t magic;
    bool administrator;
};

struct Work {
    uint32_t magic;
    bool queued;
    WorkRoutine routine;
    void* context;
};

namespace {

struct BlockHeader {
    uint32_t tag;
    uint32_t magic;
    size_t size;
};
constexpr uint32_t kLiveMagic = 0x4B4C4956;
constexpr uint32_t kPrincipalMagic = 0x4E495250;
constexpr uint32_t kWorkMagic = 0x4B524F57;
constexpr uint32_t kRemoveLockMagic = 0x4B434C52;

std::atomic<long> gOutstanding{0};
std::atomic<long> gFailAfter{-1};
std::mutex gTraceMutex;
std::vector<std::string> gTraces;
std::atomic<uint32_t> gConsoleSession{host::kConsoleSession};
std::atomic<long> gPrincipals{0};

std::mutex gWorkMutex;
std::deque<Work*> gWorkQueue;
long gWorkAllocated = 0;
bool gFailWork = false;

std::vector<host::FakeHubDriver>* gHubDrivers = nullptr;
std::function<void(int)> gHubHook;
int gHubCalls = 0;

thread_local Irql tIrql = kPassiveLevel;
thread_local int tLocksHeld = 0;
thread_local char tThreadToken;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "host kernel: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The verifier's level check: `service` may be called at `highest` or below.
void AtMost(Irql highest, const char* rule) {
    if (tIrql > highest) Fail(rule);
}

uint64_t ThreadToken() { return reinterpret_cast<uint64_t>(&tThreadToken); }

struct FakeRemoveLock {
    uint32_t magic;
    uint32_t tag;
    std::atomic<int32_t> count; // the kernel's count: 1 for the lock itself plus one per holder
    std::atomic<bool> removed;
};
static_assert(sizeof(FakeRemoveLock) <= sizeof(RemoveLock));

FakeRemoveLock& Fake(RemoveLock& lock) { return *reinterpret_cast<FakeRemoveLock*>(lock.storage); }

// A hub handle is the device itself or, with the low bit set, the top of the stack above it.
host::FakeHubDevice& HubObject(HubDevice* handle, bool* top) {
    const auto bits = reinterpret_cast<uintptr_t>(handle);
    *top = (bits & 1) != 0;
    return *reinterpret_cast<host::FakeHubDevice*>(bits & ~uintptr_t{1});
}

host::FakeHubDevice& ReferencedHub(HubDevice* handle, bool* top) {
    host::FakeHubDevice& d = HubObject(handle, top);
    if ((*top ? d.topReferences : d.references) <= 0) Fail("device object used without a reference (use after free)");
    return d;
}

void HubCalled() {
    ++gHubCalls;
    if (gHubHook) gHubHook(gHubCalls);
}

} // namespace

Irql CurrentIrql() noexcept { return tIrql; }

void* PoolAllocate(size_t bytes, uint32_t tag) noexcept {
    AtMost(kDispatchLevel, "non-paged pool allocated above DISPATCH_LEVEL");
    long budget = gFailAfter.load();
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
    AtMost(kDispatchLevel, "pool freed above DISPATCH_LEVEL");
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
    AtMost(kDispatchLevel, "spin lock acquired above DISPATCH_LEVEL");
    const uint64_t me = ThreadToken();
    if (__atomic_load_n(&lock.word, __ATOMIC_RELAXED) == me) Fail("spin lock acquired twice by one thread (deadlock)");
    for (;;) {
        uint64_t expected = 0;
        if (__atomic_compare_exchange_n(&lock.word, &expected, me, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) break;
        std::this_thread::yield();
    }
    const Irql previous = tIrql;
    tIrql = kDispatchLevel;
    ++tLocksHeld;
    return previous;
}

void SpinLockRelease(SpinLock& lock, LockLevel previous) noexcept {
    if (__atomic_load_n(&lock.word, __ATOMIC_RELAXED) != ThreadToken())
        Fail("release of a spin lock this thread does not hold");
    if (tIrql != kDispatchLevel) Fail("spin lock released at a level other than DISPATCH_LEVEL");
    if (previous > kDispatchLevel) Fail("spin lock released with a level it did not return");
    __atomic_store_n(&lock.word, 0, __ATOMIC_RELEASE);
    --tLocksHeld;
    tIrql = previous;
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
    AtMost(kDispatchLevel, "request completed above DISPATCH_LEVEL");
    if (tLocksHeld != 0) Fail("request completed with a spin lock held");
    if (r->cancelRoutine.load() != nullptr) Fail("request completed with its cancel routine still armed");
    if (r->completions.load() != 0) Fail("request completed twice");
    r->status = s;
    r->information = information;
    if (r->completions.fetch_add(1) != 0) Fail("request completed twice");
}

void RequestMarkPending(Request* r) noexcept { r->pending = true; }

bool RequestArmCancel(Request* r, CancelRoutine routine, void* context) noexcept {
    AtMost(kDispatchLevel, "cancel routine set above DISPATCH_LEVEL");
    if (r->completions.load() != 0) Fail("cancel routine set on a completed request");
    r->cancelContext = context;
    r->cancelRoutine.store(routine);
    if (r->cancelled.load()) {
        // Cancelled before it was armed: whoever takes the routine back owns the request.
        return r->cancelRoutine.exchange(nullptr) == nullptr;
    }
    return true;
}

bool RequestDisarmCancel(Request* r) noexcept {
    AtMost(kDispatchLevel, "cancel routine cleared above DISPATCH_LEVEL");
    return r->cancelRoutine.exchange(nullptr) != nullptr;
}

bool RequestorSession(Request* r, uint32_t* session) noexcept {
    AtMost(kApcLevel, "IoGetRequestorSessionId called above APC_LEVEL");
    if (!r->sessionKnown) return false;
    *session = r->session;
    return true;
}

uint32_t ActiveConsoleSession() noexcept { return gConsoleSession.load(); }

Principal* RequestorReference(Request* r) noexcept {
    AtMost(kDispatchLevel, "requestor process referenced above DISPATCH_LEVEL");
    if (!r->sessionKnown) return nullptr;
    ++gPrincipals;
    return new Principal{kPrincipalMagic, r->administrator};
}

bool PrincipalIsAdministrator(Principal* p) noexcept {
    AtMost(kPassiveLevel, "token queried above PASSIVE_LEVEL");
    if (!p || p->magic != kPrincipalMagic) Fail("token of a process that is not referenced");
    return p->administrator;
}

void PrincipalRelease(Principal* p) noexcept {
    AtMost(kDispatchLevel, "process dereferenced above DISPATCH_LEVEL");
    if (!p || p->magic != kPrincipalMagic) Fail("process dereferenced that is not referenced");
    p->magic = 0;
    --gPrincipals;
    delete p;
}

Work* WorkAllocate(void*) noexcept {
    AtMost(kDispatchLevel, "work item allocated above DISPATCH_LEVEL");
    std::lock_guard<std::mutex> hold(gWorkMutex);
    if (gFailWork) return nullptr;
    ++gWorkAllocated;
    return new Work{kWorkMagic, false, nullptr, nullptr};
}

void WorkQueue(Work* work, WorkRoutine routine, void* context) noexcept {
    AtMost(kDispatchLevel, "work item queued above DISPATCH_LEVEL");
    std::lock_guard<std::mutex> hold(gWorkMutex);
    if (!work || work->magic != kWorkMagic) Fail("work item queued that is not allocated");
    if (work->queued) Fail("work item queued twice");
    work->queued = true;
    work->routine = routine;
    work->context = context;
    gWorkQueue.push_back(work);
}

void WorkFree(Work* work) noexcept {
    AtMost(kDispatchLevel, "work item freed above DISPATCH_LEVEL");
    std::lock_guard<std::mutex> hold(gWorkMutex);
    if (!work || work->magic != kWorkMagic) Fail("work item freed that is not allocated");
    if (work->queued) Fail("work item freed while it is queued");
    work->magic = 0;
    --gWorkAllocated;
    delete work;
}

void RemoveLockInit(RemoveLock& lock, uint32_t tag) noexcept {
    auto* l = new (lock.storage) FakeRemoveLock;
    l->magic = kRemoveLockMagic;
    l->tag = tag;
    l->count.store(1);
    l->removed.store(false);
}

Status RemoveLockAcquire(RemoveLock& lock, void*) noexcept {
    AtMost(kDispatchLevel, "remove lock acquired above DISPATCH_LEVEL");
    FakeRemoveLock& l = Fake(lock);
    if (l.magic != kRemoveLockMagic) Fail("remove lock used before it was initialised");
    l.count.fetch_add(1);
    if (l.removed.load()) {
        l.count.fetch_sub(1);
        return kDeletePending;
    }
    return kSuccess;
}

void RemoveLockRelease(RemoveLock& lock, void*) noexcept {
    AtMost(kDispatchLevel, "remove lock released above DISPATCH_LEVEL");
    FakeRemoveLock& l = Fake(lock);
    if (l.magic != kRemoveLockMagic) Fail("remove lock used before it was initialised");
    const int32_t before = l.count.fetch_sub(1);
    if (before <= (l.removed.load() ? 0 : 1)) Fail("remove lock released more often than acquired");
}

void RemoveLockReleaseAndWait(RemoveLock& lock, void*) noexcept {
    AtMost(kPassiveLevel, "remove lock waited on above PASSIVE_LEVEL");
    FakeRemoveLock& l = Fake(lock);
    if (l.magic != kRemoveLockMagic) Fail("remove lock used before it was initialised");
    if (l.removed.exchange(true)) Fail("remove lock released and waited on twice");
    // The caller's own acquisition and the lock's initial count.
    if (l.count.load() < 2) Fail("remove lock released and waited on without being acquired");
    l.count.fetch_sub(2);
    while (l.count.load() > 0) std::this_thread::yield();
}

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

HubDriver* HubDriverReference(const char16_t* name) noexcept {
    AtMost(kPassiveLevel, "ObReferenceObjectByName called above PASSIVE_LEVEL");
    host::FakeHubDriver* found = nullptr;
    if (gHubDrivers) {
        for (auto& d : *gHubDrivers) {
            if (d.name == name) found = &d;
        }
    }
    if (found) ++found->references;
    HubCalled();
    return reinterpret_cast<HubDriver*>(found);
}

void HubDriverRelease(HubDriver* driver) noexcept {
    AtMost(kDispatchLevel, "object dereferenced above DISPATCH_LEVEL");
    auto* d = reinterpret_cast<host::FakeHubDriver*>(driver);
    if (!d || d->references <= 0) Fail("driver object dereferenced more often than referenced");
    --d->references;
}

Status HubDriverDevices(HubDriver* driver, HubDevice** list, uint32_t capacity, uint32_t* count) noexcept {
    AtMost(kPassiveLevel, "IoEnumerateDeviceObjectList called above PASSIVE_LEVEL");
    auto* d = reinterpret_cast<host::FakeHubDriver*>(driver);
    if (!d || d->references <= 0) Fail("device list of a driver object that is not referenced");
    uint32_t n = 0;
    for (auto& dev : d->devices) n += dev.present ? 1 : 0;
    *count = n;
    if (n > capacity) {
        HubCalled();
        return kBufferTooSmall;
    }
    uint32_t i = 0;
    for (auto& dev : d->devices) {
        if (!dev.present) continue;
        ++dev.references;
        list[i++] = reinterpret_cast<HubDevice*>(&dev);
    }
    HubCalled();
    return kSuccess;
}

void HubDeviceRelease(HubDevice* device) noexcept {
    AtMost(kDispatchLevel, "object dereferenced above DISPATCH_LEVEL");
    bool top = false;
    host::FakeHubDevice& d = ReferencedHub(device, &top);
    --(top ? d.topReferences : d.references);
}

bool HubDeviceIsPdo(HubDevice* device) noexcept {
    bool top = false;
    return ReferencedHub(device, &top).pdo && !top;
}

bool HubDeviceHardwareId(HubDevice* device, char16_t* buffer, uint32_t capacityBytes,
                         uint32_t* bytesReturned) noexcept {
    AtMost(kPassiveLevel, "IoGetDeviceProperty called above PASSIVE_LEVEL");
    bool top = false;
    host::FakeHubDevice& d = ReferencedHub(device, &top);
    if (top || !d.pdo) Fail("IoGetDeviceProperty on a device object that is not a PDO (bug check 0xCA)");
    HubCalled();
    if (d.propertyFails || !d.present) return false;
    std::u16string value = d.hardwareId;
    value.push_back(u'\0');
    value.push_back(u'\0');
    uint32_t bytes = static_cast<uint32_t>(value.size() * sizeof(char16_t));
    if (bytes > capacityBytes) return false; // the kernel reports a too-small buffer
    // Fill the rest with non-zero so a parse that runs past the property shows up.
    for (uint32_t i = 0; i < capacityBytes / 2; ++i) buffer[i] = u'F';
    std::memcpy(buffer, value.data(), bytes);
    if (d.propertyBytes) bytes = d.propertyBytes < capacityBytes ? d.propertyBytes : capacityBytes;
    *bytesReturned = bytes;
    return true;
}

HubDevice* HubDeviceTopReference(HubDevice* device) noexcept {
    AtMost(kPassiveLevel, "IoGetAttachedDeviceReference called above PASSIVE_LEVEL");
    bool top = false;
    host::FakeHubDevice& d = ReferencedHub(device, &top);
    HubCalled();
    if (top || !d.attached || !d.present) {
        ++(top ? d.topReferences : d.references);
        return device;
    }
    ++d.topReferences;
    return reinterpret_cast<HubDevice*>(reinterpret_cast<uintptr_t>(&d) | 1);
}

Status HubSendPortRequest(HubDevice* target, uint32_t controlCode, uint32_t timeoutMs, bool* built) noexcept {
    AtMost(kPassiveLevel, "IoBuildDeviceIoControlRequest called above PASSIVE_LEVEL");
    bool top = false;
    host::FakeHubDevice& d = ReferencedHub(target, &top);
    *built = !d.buildFails;
    if (d.buildFails) return kInsufficientResources;
    d.lastTimeoutMs = timeoutMs;
    d.requests.push_back(controlCode);
    HubCalled();
    if (!d.present) return kDeviceNotConnected;
    if (d.hangs) {
        d.cancelled = true;
        return kIoTimeout;
    }
    return d.requestStatus;
}

namespace host {

AtIrql::AtIrql(Irql level) : previous_(tIrql) { tIrql = level; }
AtIrql::~AtIrql() { tIrql = previous_; }

void Dispatched(const Request& r, Status returned) {
    if ((returned == kPending) != r.pending) {
        Fail(returned == kPending ? "STATUS_PENDING returned for a request not marked pending"
                                  : "request marked pending but its dispatch did not return STATUS_PENDING");
    }
}

CancelRoutine BeginCancel(Request& r) {
    r.cancelled.store(true);
    // The exchange lets just one side have the routine: if RequestDisarmCancel got there first,
    // this returns null and FinishCancel does nothing.
    return r.cancelRoutine.exchange(nullptr);
}

void FinishCancel(Request& r, CancelRoutine routine) {
    if (!routine) return;
    // The I/O manager calls cancel routines at DISPATCH_LEVEL.
    AtIrql dispatch(kDispatchLevel);
    routine(r.cancelContext, &r);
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

void SetConsoleSession(uint32_t session) { gConsoleSession.store(session); }

int RunQueuedWork() {
    int ran = 0;
    for (;;) {
        Work* w = nullptr;
        {
            std::lock_guard<std::mutex> hold(gWorkMutex);
            if (gWorkQueue.empty()) break;
            w = gWorkQueue.front();
            gWorkQueue.pop_front();
            w->queued = false;
        }
        AtIrql passive(kPassiveLevel);
        w->routine(w, w->context);
        if (tLocksHeld != 0) Fail("work routine returned with a spin lock held");
        ++ran;
    }
    return ran;
}

int QueuedWork() {
    std::lock_guard<std::mutex> hold(gWorkMutex);
    return static_cast<int>(gWorkQueue.size());
}

void FailWorkAllocation(bool fail) {
    std::lock_guard<std::mutex> hold(gWorkMutex);
    gFailWork = fail;
}

std::string Leftovers() {
    std::string out;
    if (tLocksHeld) out += "spin locks still held; ";
    if (tIrql != kPassiveLevel) out += "level still raised; ";
    {
        std::lock_guard<std::mutex> hold(gWorkMutex);
        if (!gWorkQueue.empty()) out += "work still queued; ";
        if (gWorkAllocated) out += "work items not freed; ";
    }
    if (gPrincipals.load()) out += "requestor processes still referenced; ";
    if (gHubDrivers) {
        for (auto& d : *gHubDrivers) {
            if (d.references) out += "hub driver object still referenced; ";
            for (auto& dev : d.devices) {
                if (dev.references || dev.topReferences) out += "hub device object still referenced; ";
            }
        }
    }
    return out;
}

void SetHubDrivers(std::vector<FakeHubDriver>* drivers) {
    gHubDrivers = drivers;
    gHubHook = nullptr;
    gHubCalls = 0;
}

void SetHubCallHook(std::function<void(int call)> hook) {
    gHubHook = std::move(hook);
    gHubCalls = 0;
}

void Unplug(FakeHubDevice& device) { device.present = false; }

} // namespace host
} // namespace tw3::kernel
