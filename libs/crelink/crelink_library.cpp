#include "libs/crelink/crelink_library.h"

#include <chrono>
#include <cstring>
#include <optional>

#include "common/checksum.h"
#include "common/crelink_notification.h"
#include "common/protocol.h"
#include "libs/crelink/selector_match.h"

namespace tw3::crelink {

// Shared by requests_ and the reader thread, so a delete can drop the map entry while the thread
// still uses the record. The identifying fields are set before the thread starts and do not change
// afterwards.
struct CrelinkLibrary::Request {
    uint32_t id = 0;
    RequestKind kind = RequestKind::Write;
    uint32_t tag = 0;
    CrelinkCallback callback = nullptr;
    DeviceSelector selector{};
    std::vector<uint8_t> data; // what a write request sent; its notification points at it

    // Guards stopped and channel, which the reader and Stop both touch.
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    HidReadChannel* channel = nullptr; // set while the reader waits on an open collection
    // Stays empty for write requests, whose transfer is over before the record exists.
    std::thread thread;
};

CrelinkLibrary::RequestSnapshot CrelinkLibrary::Snapshot(const Request& r) { return {r.id, r.kind, r.tag, r.callback}; }

namespace {

// The check sum covers the 2nd argument as a 32-bit value; for the callback that is its address
// in the 32-bit processes that use the library.
uint32_t CallbackValue(CrelinkCallback callback) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(callback));
}

// The records live on this call's stack, so a callback may use their pointers only until it
// returns. Callers hold no lock here, which lets a callback delete requests or make new ones.
void Notify(const CrelinkLibrary::RequestSnapshot& r, uint32_t kind, const uint8_t* bytes, size_t length,
            uint32_t sequence) {
    if (!r.callback) return;
    CrelinkTransferRecord transfer{};
    transfer.length = static_cast<uint32_t>(length);
    transfer.unitId = r.id;
    transfer.sequence = sequence;
    transfer.bytes = bytes;
    CrelinkRequestRecord request{};
    request.tag = r.tag;
    request.unitId = r.id;
    request.kind = static_cast<uint32_t>(r.kind);
    request.transfer = &transfer;
    CrelinkNotification notification{};
    notification.kind = kind;
    notification.unitId = r.id;
    notification.request = &request;
    r.callback(&notification);
}

} // namespace

CrelinkLibrary::CrelinkLibrary(HidPort& port, unsigned retryMs) : port_(port), retryMs_(retryMs) {}

// Readers use this object and its port, so they have to be stopped and joined before the members
// go.
CrelinkLibrary::~CrelinkLibrary() {
    std::vector<std::shared_ptr<Request>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, r] : requests_) all.push_back(r);
        requests_.clear();
    }
    Stop(std::move(all));
}

int CrelinkLibrary::Init(uint32_t tag) {
    std::lock_guard lock(mutex_);
    callers_.insert(tag);
    return 1;
}

// Stops all requests in the map, whatever the tag; the result only tells whether that tag was
// registered.
int CrelinkLibrary::End(uint32_t tag) {
    std::vector<std::shared_ptr<Request>> all;
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        if (auto it = callers_.find(tag); it != callers_.end()) {
            callers_.erase(it);
            known = true;
        }
        for (auto& [id, r] : requests_) all.push_back(r);
        requests_.clear();
    }
    Stop(std::move(all));
    return known ? 1 : 0;
}

// Gives back the previous level; any level above 0 turns tracing on.
int CrelinkLibrary::Debug(uint32_t level) {
    std::lock_guard lock(mutex_);
    const uint32_t previous = debugLevel_;
    debugLevel_ = level;
    return static_cast<int>(previous);
}

// Takes mutex_ itself, so code that already holds it calls port_.Trace directly, as Accepts does.
void CrelinkLibrary::Trace(const char* text) {
    bool on;
    {
        std::lock_guard lock(mutex_);
        on = debugLevel_ > 0;
    }
    if (on) port_.Trace(text);
}

// Checks run in order: a registered caller, usable pointers, then the check sum over selector,
// both arguments and data. Null data passes only with length 0.
bool CrelinkLibrary::Accepts(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, const uint8_t* data,
                             uint32_t length, uint32_t check) {
    {
        std::lock_guard lock(mutex_);
        if (callers_.empty()) {
            if (debugLevel_) port_.Trace("Crelink: request before Init refused");
            return false;
        }
    }
    if (!selector || (length && !data)) {
        Trace("Crelink: request without selector or data refused");
        return false;
    }
    DeviceSelector copy;
    std::memcpy(&copy, selector, sizeof copy);
    if (CrelinkCheckSum(copy, arg2, arg3, data, length) != check) {
        Trace("Crelink: request with a wrong check sum refused");
        return false;
    }
    return true;
}

int CrelinkLibrary::GetDeviceCount(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, uint32_t check) {
    if (!Accepts(selector, arg2, arg3, nullptr, 0, check)) return 0;
    int count = 0;
    for (const HidCollection& c : port_.Enumerate())
        if (!c.identity.userMode && SelectorMatches(*selector, c.identity)) ++count;
    return count;
}

// Tries the collection that last took a report for this selector, then the others in enumeration
// order. The lock is held only around the lastWritten_ accesses, not during device writes.
bool CrelinkLibrary::WriteFirstMatch(const DeviceSelector& selector, WriteMode mode, const uint8_t* data,
                                     size_t length) {
    // The selector's raw bytes are the key, so selectors that differ in any byte are remembered
    // apart.
    std::array<uint8_t, sizeof(DeviceSelector)> key;
    std::memcpy(key.data(), &selector, key.size());
    std::optional<HidCollection> last;
    {
        std::lock_guard lock(mutex_);
        if (auto it = lastWritten_.find(key); it != lastWritten_.end()) last = it->second;
    }
    // An output length of 0 sets no limit; with a length of 9, nine bytes fit and ten do not.
    auto fits = [&](const HidCollection& c) {
        // A report longer than the collection's output report would be cut; try the next one.
        return !c.identity.outputReportLength || length <= c.identity.outputReportLength;
    };
    // When this succeeds, the devices need not be enumerated at all.
    if (last && fits(*last) && port_.WriteReport(*last, mode, data, length)) return true;
    for (const HidCollection& c : port_.Enumerate()) {
        if (!SelectorMatches(selector, c.identity) || !fits(c)) continue;
        if (last && c.path == last->path) continue; // just refused
        if (port_.WriteReport(c, mode, data, length)) {
            std::lock_guard lock(mutex_);
            lastWritten_[key] = c;
            return true;
        }
    }
    {
        // Forgets the old choice so that the next call goes straight to enumeration.
        std::lock_guard lock(mutex_);
        lastWritten_.erase(key);
    }
    Trace("Crelink: no matching collection took the report");
    return false;
}

// Leaves no request behind and calls nobody back; arg2 and arg3 count only in the check sum. Empty
// reports are refused.
int CrelinkLibrary::WriteOne(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, const uint8_t* data,
                             uint32_t length, uint32_t check) {
    if (!length || !Accepts(selector, arg2, arg3, data, length, check)) return 0;
    return WriteFirstMatch(*selector, WriteMode::Interrupt, data, length) ? 1 : 0;
}

// Writes first and makes a record only on success, so a failed write gives 0 with no id and no
// callback. The record then stays until it is deleted, although its transfer is done.
int CrelinkLibrary::WriteRequest(RequestKind kind, WriteMode mode, const DeviceSelector* selector,
                                 CrelinkCallback callback, uint32_t tag, const uint8_t* data, uint32_t length,
                                 uint32_t check, uint32_t* unitId) {
    if (!length || !Accepts(selector, CallbackValue(callback), tag, data, length, check)) return 0;
    if (!WriteFirstMatch(*selector, mode, data, length)) return 0;
    auto r = std::make_shared<Request>();
    r->kind = kind;
    r->tag = tag;
    r->callback = callback;
    std::memcpy(&r->selector, selector, sizeof r->selector);
    r->data.assign(data, data + length);
    {
        std::lock_guard lock(mutex_);
        // Choosing the id and storing the request under one lock keeps two threads from getting
        // the same id.
        r->id = lastId_ = NextRequestId(lastId_, [this](uint32_t id) { return requests_.count(id) != 0; });
        requests_[r->id] = r;
    }
    if (unitId) *unitId = r->id;
    // The id is stored and handed out before this call, so the callback can already delete the
    // request; the local pointer keeps the data alive meanwhile.
    Notify(Snapshot(*r), kNotifyWriteDone, r->data.data(), r->data.size(), 1);
    return 1;
}

int CrelinkLibrary::Write(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, const uint8_t* data,
                          uint32_t length, uint32_t check, uint32_t* unitId) {
    return WriteRequest(RequestKind::Write, WriteMode::Interrupt, selector, callback, tag, data, length, check, unitId);
}

int CrelinkLibrary::StatusWrite(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag,
                                const uint8_t* data, uint32_t length, uint32_t check, uint32_t* unitId) {
    return WriteRequest(RequestKind::StatusWrite, WriteMode::Control, selector, callback, tag, data, length, check,
                        unitId);
}

// Returns 1 once the reader thread is started, even if no matching collection is present yet.
int CrelinkLibrary::ReadRequest(RequestKind kind, const DeviceSelector* selector, CrelinkCallback callback,
                                uint32_t tag, uint32_t check, uint32_t* unitId) {
    if (!Accepts(selector, CallbackValue(callback), tag, nullptr, 0, check)) return 0;
    auto r = std::make_shared<Request>();
    r->kind = kind;
    r->tag = tag;
    r->callback = callback;
    std::memcpy(&r->selector, selector, sizeof r->selector);
    {
        std::lock_guard lock(mutex_);
        r->id = lastId_ = NextRequestId(lastId_, [this](uint32_t id) { return requests_.count(id) != 0; });
        requests_[r->id] = r;
        // Started under the library lock so a delete from another thread always finds a thread
        // to stop and join.
        std::lock_guard rl(r->mutex);
        // Nothing may leave a thread function: that would end the caller's whole process.
        r->thread = std::thread([this, r]() noexcept {
            try {
                ReadLoop(r);
            } catch (...) {
            }
        });
    }
    // The reader is already running, so a callback may come before this is set; the notification
    // carries the same id.
    if (unitId) *unitId = r->id;
    return 1;
}

int CrelinkLibrary::AsyncRead(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, uint32_t check,
                              uint32_t* unitId) {
    return ReadRequest(RequestKind::AsyncRead, selector, callback, tag, check, unitId);
}

// Ends its thread after the first report, but the record still has to be deleted.
int CrelinkLibrary::StatusGet(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, uint32_t check,
                              uint32_t* unitId) {
    return ReadRequest(RequestKind::StatusGet, selector, callback, tag, check, unitId);
}

// A matching collection that cannot be opened is passed over for the next one; null when none
// opens.
std::unique_ptr<HidReadChannel> CrelinkLibrary::OpenFirstMatch(const DeviceSelector& selector) {
    for (const HidCollection& c : port_.Enumerate()) {
        if (!SelectorMatches(selector, c.identity)) continue;
        if (auto channel = port_.OpenRead(c)) return channel;
    }
    return nullptr;
}

// Alternates between finding a collection, reading it until it fails, and waiting retryMs_ before
// the next search.
void CrelinkLibrary::ReadLoop(std::shared_ptr<Request> r) {
    const RequestSnapshot snap = Snapshot(*r);
    // Kept outside the loop, so numbering goes on across a reconnect: if report 5 was the last
    // before unplugging, the next is 6.
    uint32_t sequence = 0;
    std::vector<uint8_t> report;
    for (;;) {
        {
            std::lock_guard lock(r->mutex);
            if (r->stopped) return;
        }
        // The keyboard may be plugged in later or unplugged and plugged again: a standing read
        // keeps looking for its collection until it is deleted.
        if (std::unique_ptr<HidReadChannel> channel = OpenFirstMatch(r->selector)) {
            {
                // Checking stopped and publishing the channel under one lock closes the gap during
                // opening: either Stop finds the channel, or the reader sees the flag here.
                std::lock_guard lock(r->mutex);
                if (r->stopped) return;
                r->channel = channel.get();
            }
            ReadOutcome outcome;
            bool done = false;
            while ((outcome = channel->Read(report)) == ReadOutcome::Report) {
                {
                    // A report that arrives after the stop is dropped instead of reaching the
                    // callback.
                    std::lock_guard lock(r->mutex);
                    if (r->stopped) break;
                }
                Notify(snap, kNotifyReportReceived, report.data(), report.size(), ++sequence);
                if (r->kind == RequestKind::StatusGet) {
                    done = true;
                    break;
                }
            }
            {
                // Cleared before the channel is destroyed at the end of this block, so Stop cannot
                // call a dead object.
                std::lock_guard lock(r->mutex);
                r->channel = nullptr;
                if (r->stopped || done) return;
            }
            if (outcome == ReadOutcome::Stopped) return;
            Trace("Crelink: collection lost, looking for it again");
        }
        std::unique_lock lock(r->mutex);
        // The flag is set under this same mutex, so a stop cannot slip in unseen before the wait;
        // a timeout returns false and the search starts again.
        if (r->wake.wait_for(lock, std::chrono::milliseconds(retryMs_), [&] { return r->stopped; })) return;
    }
}

// Signals all requests before joining any, so the readers wind down side by side. Call it without
// mutex_ and with the requests already out of the map.
void CrelinkLibrary::Stop(std::vector<std::shared_ptr<Request>> requests) {
    for (auto& r : requests) {
        std::lock_guard lock(r->mutex);
        r->stopped = true;
        // Stops a reader busy with an open collection; the notify below ends the wait between
        // searches.
        if (r->channel) r->channel->Stop();
        r->wake.notify_all();
    }
    for (auto& r : requests) {
        if (!r->thread.joinable()) continue;
        // A callback that deletes its own request cannot wait for itself: its thread sees the
        // stop when the callback returns and ends; the shared record keeps its state alive.
        if (r->thread.get_id() == std::this_thread::get_id()) r->thread.detach();
        else r->thread.join();
    }
}

// For a read deleted from another thread, no callback runs once this has returned. A second delete
// of the same id gives 0.
int CrelinkLibrary::DeleteFromUnitId(uint32_t unitId) {
    std::shared_ptr<Request> r;
    {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(unitId);
        if (it == requests_.end()) return 0;
        r = it->second;
        requests_.erase(it);
    }
    Stop({r});
    return 1;
}

// Ends all requests with this callback, finished writes included; null matches those made without
// one.
int CrelinkLibrary::DeleteFromHandle(CrelinkCallback callback) {
    std::vector<std::shared_ptr<Request>> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = requests_.begin(); it != requests_.end();) {
            if (it->second->callback == callback) {
                ended.push_back(it->second);
                it = requests_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Taken before the vector is moved away.
    const int count = static_cast<int>(ended.size());
    Stop(std::move(ended));
    return count;
}

// Includes finished writes and status reads that have not been deleted yet.
size_t CrelinkLibrary::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

} // namespace tw3::crelink
