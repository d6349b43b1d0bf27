#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "common/protocol.h"
#include "injection/injector.h"
#include "tests/injection/fakes.h"

namespace tw3::test {

using Bytes = std::vector<uint8_t>;

inline Bytes KeyboardReport(std::initializer_list<uint8_t> usages) {
    Bytes r(30, 0);
    r[0] = 6;
    r[1] = 4;
    size_t i = 2;
    for (uint8_t u : usages) r[i++] = u;
    return r;
}

inline Bytes ConsumerReport(uint16_t usage) {
    Bytes r(30, 0);
    r[0] = 6;
    r[1] = 5;
    r[2] = static_cast<uint8_t>(usage);
    r[3] = static_cast<uint8_t>(usage >> 8);
    return r;
}

inline Bytes MouseReport(uint8_t buttons, int16_t wheel, uint16_t x, uint16_t y) {
    Bytes r(30, 0);
    r[0] = 6;
    r[1] = 2;
    r[2] = buttons;
    r[3] = static_cast<uint8_t>(wheel);
    r[4] = static_cast<uint8_t>(static_cast<uint16_t>(wheel) >> 8);
    r[5] = static_cast<uint8_t>(x);
    r[6] = static_cast<uint8_t>(x >> 8);
    r[7] = static_cast<uint8_t>(y);
    r[8] = static_cast<uint8_t>(y >> 8);
    return r;
}

class InjectionTest : public ::testing::Test {
protected:
    void SetUp() override { crelink.Reset(); }

    // Initialised, with the start-up report already taken off the record.
    void Ready() {
        ASSERT_EQ(core.Init(kInjectionAccessConstant), 1);
        crelink.writes.clear();
    }

    FakeOs os;
    Injector core{os};
    CrelinkRecord& crelink = CrelinkRecord::Get();
};

} // namespace tw3::test
