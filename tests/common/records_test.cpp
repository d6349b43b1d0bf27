#include <gtest/gtest.h>

#include <set>

#include "common/bytes.h"
#include "common/checksum.h"
#include "common/protocol.h"
#include "common/records.h"

namespace tw3 {
namespace {

TEST(Records, DriverKeyEntryBytesAreTheDriversLayout) {
    DriverKeyEntry e{};
    e.notify = 1;
    e.disposition = 2;
    e.makeCode = 0x1D;
    e.flags = 0x5;
    e.eventHandle = SignExtendHandle(0x80000010u);
    uint8_t b[24];
    RecordToBytes(e, b);
    const uint8_t expected[24] = {1, 2, 0, 0, 0x1D, 0, 5, 0,    0,    0,    0,    0,
                                  0, 0, 0, 0, 0x10, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, memcmp(b, expected, 24));
    EXPECT_EQ(SignExtendHandle(0x1234u), 0x1234u);
}

TEST(Records, SelectorsAndMouseRecordsAreLittleEndian) {
    uint8_t b[16];
    RecordToBytes(kSelectorVirtualWrite, b);
    const uint8_t expected[16] = {0x1F, 0, 0, 0, 0xCF, 0x1B, 0xE3, 0x05, 0x00, 0xFF, 0x01, 0x00, 0, 1, 0, 1};
    EXPECT_EQ(0, memcmp(b, expected, 16));

    const uint8_t raw[16] = {0, 0, 3, 0, 0x00, 0x04, 0x88, 0xFF, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto ev = RecordFromBytes<MouseEvent>(raw);
    EXPECT_EQ(ev.flags, 3);
    EXPECT_EQ(ev.buttonFlags, 0x400);
    EXPECT_EQ(ev.buttonData, -120);
    EXPECT_EQ(ev.x, 16);
    EXPECT_EQ(ev.y, -1);
}

TEST(Bytes, RoundTrip) {
    uint8_t b[8];
    WriteLe64(b, 0x0102030405060708ull);
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(ReadLe64(b), 0x0102030405060708ull);
    EXPECT_EQ(ReadLe32(b + 4), 0x01020304u);
    EXPECT_EQ(ReadLe16(b), 0x0708);
}

TEST(CheckSum, WeightsArePermutationAndSumCoversEveryArgument) {
    std::set<int> seen(kCheckWeights.begin(), kCheckWeights.end());
    EXPECT_EQ(seen.size(), 256u);

    const uint8_t data[30] = {6, 4};
    const uint32_t base = CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, data, 30);
    EXPECT_NE(base, CrelinkCheckSum(kSelectorVirtualCount, 0, 0, data, 30));
    EXPECT_NE(base, CrelinkCheckSum(kSelectorVirtualWrite, 1, 0, data, 30));
    EXPECT_NE(base, CrelinkCheckSum(kSelectorVirtualWrite, 0, 0x100, data, 30));
    uint8_t other[30] = {6, 5};
    EXPECT_NE(base, CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, other, 30));
    // Figures worked out by hand from the weights W[b] = (167 b + 91) mod 256, so a change to the
    // weights or to what the sum covers shows here, on both sides of the DLL boundary at once.
    EXPECT_EQ(kCheckWeights[0x00], 91);
    EXPECT_EQ(kCheckWeights[0x01], 2);
    EXPECT_EQ(kCheckWeights[0xFF], 180);
    // The count selector 0F 00 00 00 CF 1B E3 05 00 FF 01 00 00 00 00 00 and two zero arguments:
    // W[0F] 36 + 17 x W[00] 1547 + W[CF] 100 + W[1B] 248 + W[E3] 112 + W[05] 158 + W[FF] 180 + W[01] 2.
    EXPECT_EQ(CrelinkCheckSum(kSelectorVirtualCount, 0, 0), 2383u);
    // The write selector with an empty keyboard report; the keyboard's LED selector with the LED tag.
    EXPECT_EQ(base, 5181u);
    EXPECT_EQ(CrelinkCheckSum(kSelectorKeyboardLeds, 0x004C4544u, 0), 2925u);
}

} // namespace
} // namespace tw3
