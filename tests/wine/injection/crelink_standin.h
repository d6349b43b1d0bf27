// What the recording stand-in for Crelink.dll keeps, as the Wine tests read it back through its
// extra exports. Test code only: never shipped.
#pragma once

#include <cstdint>

#include "common/records.h"

namespace tw3::test {

struct StandInWrite {
    DeviceSelector selector;
    uint32_t zero1, zero2;
    uint8_t data[64];
    uint32_t length, check, zero3;
};

struct StandInCounters {
    uint32_t initCalls, endCalls, countCalls, writeCalls;
    uint32_t lastInitTag, lastEndTag;
    DeviceSelector countSelector;
    uint32_t countCheck;
};

using StandInReset = void(__stdcall*)(int32_t initResult, int32_t writeResult, int32_t countResult);
using StandInGetCounters = void(__stdcall*)(StandInCounters* out);
using StandInGetWrite = int32_t(__stdcall*)(uint32_t index, StandInWrite* out);

} // namespace tw3::test
