// Crelink's behaviour behind its exports: callers, request records and their ids, check sums,
// writes and standing reads. Each standing read runs on a thread of its own and calls its
// callback once per report; End and the two delete calls stop those threads and wait for them.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/crelink_api.h"
#include "common/records.h"
#include "libs/crelink/hid_port.h"

namespace tw3::crelink {

enum class RequestKind : uint32_t { Write = 1, StatusWrite = 2, AsyncRead = 3, StatusGet = 4 };

// The id after `last`: never 0 and never one still in use, also after the counter wraps.
template <typename InUse>
uint32_t NextRequestId(uint32_t last, InUse inUse) {
    uint32_t id = last;
    do {
        ++id;
    } while (id == 0 || inUse(id));
    return id;
}

class CrelinkLibrary {
public:
    // retryMs: how long a standing read waits before it looks again for a collection that is
    // missing or was unplugged.
    explicit CrelinkLibrary(HidPort& port, unsigned retryMs = 1000);
    ~CrelinkLibrary();
    CrelinkLibrary(const CrelinkLibrary&) = delete;
    CrelinkLibrary& operator=(const CrelinkLibrary&) = delete;

    int Init(uint32_t tag);
    int End(uint32_t tag);
    int Debug(uint32_t level);

    int GetDeviceCount(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, uint32_t check);
    int WriteOne(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, const uint8_t* data, uint32_t length,
                 uint32_t check);
    int Write(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, const uint8_t* data,
              uint32_t length, uint32_t check, uint32_t* unitId);
    int StatusWrite(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, const uint8_t* data,
                    uint32_t length, uint32_t check, uint32_t* unitId);
    int AsyncRead(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, uint32_t check,
                  uint32_t* unitId);
    int StatusGet(const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag, uint32_t check,
                  uint32_t* unitId);
    int DeleteFromUnitId(uint32_t unitId);
    int DeleteFromHandle(CrelinkCallback callback);

    size_t RequestCount() const;

    // What a notification says about its request.
    struct RequestSnapshot {
        uint32_t id;
        RequestKind kind;
        uint32_t tag;
        CrelinkCallback callback;
    };

private:
    struct Request;
    static RequestSnapshot Snapshot(const Request& r);

    bool Accepts(const DeviceSelector* selector, uint32_t arg2, uint32_t arg3, const uint8_t* data, uint32_t length,
                 uint32_t check);
    int WriteRequest(RequestKind kind, WriteMode mode, const DeviceSelector* selector, CrelinkCallback callback,
                     uint32_t tag, const uint8_t* data, uint32_t length, uint32_t check, uint32_t* unitId);
    int ReadRequest(RequestKind kind, const DeviceSelector* selector, CrelinkCallback callback, uint32_t tag,
                    uint32_t check, uint32_t* unitId);
    bool WriteFirstMatch(const DeviceSelector& selector, WriteMode mode, const uint8_t* data, size_t length);
    void ReadLoop(std::shared_ptr<Request> request);
    std::unique_ptr<HidReadChannel> OpenFirstMatch(const DeviceSelector& selector);
    void Stop(std::vector<std::shared_ptr<Request>> requests);
    void Trace(const char* text);

    HidPort& port_;
    const unsigned retryMs_;
    mutable std::mutex mutex_;
    std::multiset<uint32_t> callers_; // Init tags still without their End
    std::map<uint32_t, std::shared_ptr<Request>> requests_;
    // The collection each selector last wrote to. Injected input writes one report per event;
    // looking through every HID collection for each of them would cost far more than the write,
    // so the list is read again only when that collection stops taking reports.
    std::map<std::array<uint8_t, sizeof(DeviceSelector)>, HidCollection> lastWritten_;
    uint32_t lastId_ = 0;
    uint32_t debugLevel_ = 0;
};

} // namespace tw3::crelink
