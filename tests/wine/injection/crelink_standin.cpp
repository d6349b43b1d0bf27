// A recording stand-in for Crelink.dll: the four functions OndraDll fetches, and three more through
// which the tests read what it was given.
#include <cstring>

#include "common/crelink_api.h"
#include "tests/wine/injection/crelink_standin.h"

namespace {

using tw3::test::StandInCounters;
using tw3::test::StandInWrite;

// Writes past this number are still counted but no longer kept.
constexpr uint32_t kMaxWrites = 4096;
StandInWrite g_writes[kMaxWrites];
StandInCounters g_counters;
// What the fetched functions return until StandInReset sets something else.
int32_t g_initResult = 1, g_writeResult = 1, g_countResult = 1;

} // namespace

extern "C" int __stdcall DllMain(void*, unsigned long, void*) { return 1; }

extern "C" int32_t __stdcall Init(uint32_t tag) {
    ++g_counters.initCalls;
    g_counters.lastInitTag = tag;
    return g_initResult;
}

extern "C" int32_t __stdcall End(uint32_t tag) {
    ++g_counters.endCalls;
    g_counters.lastEndTag = tag;
    return 1;
}

extern "C" int32_t __stdcall RequestGetDeviceCount(const tw3::DeviceSelector* selector, uint32_t, uint32_t,
                                                   uint32_t check, uint32_t) {
    ++g_counters.countCalls;
    g_counters.countSelector = *selector;
    g_counters.countCheck = check;
    return g_countResult;
}

extern "C" int32_t __stdcall RequestWriteOne(const tw3::DeviceSelector* selector, uint32_t zero1, uint32_t zero2,
                                             const uint8_t* data, uint32_t length, uint32_t check, uint32_t zero3) {
    // The count so far is also the index of the next free record.
    if (g_counters.writeCalls < kMaxWrites) {
        StandInWrite& w = g_writes[g_counters.writeCalls];
        w.selector = *selector;
        w.zero1 = zero1;
        w.zero2 = zero2;
        // The fill shows which bytes were never given: a 30-byte report leaves bytes 30 to 63 at
        // 0xEE.
        std::memset(w.data, 0xEE, sizeof w.data);
        // At most 64 bytes are copied, while length below keeps what the caller passed, so a
        // longer write still shows.
        std::memcpy(w.data, data, length < sizeof w.data ? length : sizeof w.data);
        w.length = length;
        w.check = check;
        w.zero3 = zero3;
    }
    ++g_counters.writeCalls;
    return g_writeResult;
}

// Old records stay in g_writes, but with writeCalls back at 0 StandInGetWrite no longer hands them
// out.
extern "C" void __stdcall StandInReset(int32_t initResult, int32_t writeResult, int32_t countResult) {
    g_counters = StandInCounters{};
    g_initResult = initResult;
    g_writeResult = writeResult;
    g_countResult = countResult;
}

extern "C" void __stdcall StandInGetCounters(StandInCounters* out) { *out = g_counters; }

extern "C" int32_t __stdcall StandInGetWrite(uint32_t index, StandInWrite* out) {
    // Returning 0 leaves *out untouched and tells a reader counting up from 0 that it has passed
    // the last record.
    if (index >= g_counters.writeCalls || index >= kMaxWrites) return 0;
    *out = g_writes[index];
    return 1;
}
