/*
 * Checks the client's and the injection side's 256-row key tables: how key codes fold into slots,
 * which rows are filled, the order of the rebind target list, key names and the map from virtual
 * keys back to codes. Most tests walk all slots and compare each row with the lookup functions
 * built on it. Fixed totals guard against rows that appear or vanish, so adding a key means
 * changing those totals and often the list positions too.
 */
#include <gtest/gtest.h>

#include <map>

#include "keycodes/key_tables.h"

namespace tw3 {
namespace {

// Digits are put in front one by one, so 12 gives "2" and then "12". The do loop makes 0 come out
// as "0"; a negative number would give wrong characters.
std::u16string Decimal(int n) {
    std::u16string s;
    do {
        s.insert(s.begin(), char16_t(u'0' + n % 10));
        n /= 10;
    } while (n);
    return s;
}

// Looks only for U+4E00 to U+9FFF, so arrows such as ↑ pass. A null name, as empty rows have,
// counts as having none.
bool HasCjk(const char16_t* s) {
    for (; s && *s; ++s)
        if (*s >= 0x4E00 && *s <= 0x9FFF) return true;
    return false;
}

TEST(KeySlots, CodesAndSlotsFold) {
    // The 0x100 of a code becomes the top bit of the slot: 0x14B is 0x4B plus 0x80, so 0xCB, and
    // slot 0x80 goes back to 0x100.
    EXPECT_EQ(SlotOfCode(0x14B), 0xCB);
    EXPECT_EQ(CodeOfSlot(0xCB), 0x14B);
    EXPECT_EQ(SlotOfCode(0x171), 0xF1);
    EXPECT_EQ(SlotOfCode(0x07E), 0x7E);
    EXPECT_EQ(CodeOfSlot(0x7F), 0x7F);
    EXPECT_EQ(CodeOfSlot(0x80), 0x100);
    // Every filled row sits at the slot of a code that maps back to it.
    for (int slot = 0; slot < 256; ++slot) {
        if (!ClientKeyTable()[slot].name) continue;
        EXPECT_EQ(SlotOfCode(CodeOfSlot(static_cast<KeySlot>(slot))), slot);
    }
}

TEST(KeyIdentity, EmptyRowsAreZeroAndUnlisted) {
    int filled = 0;
    for (const auto& row : ClientKeyTable()) {
        if (row.name) {
            ++filled;
            continue;
        }
        EXPECT_EQ(row.listPosition, kNotListed);
        // Joining the fields with OR gives zero only if each of them is zero.
        EXPECT_EQ(row.akeyCode | row.virtualKey | row.nameRule | row.altVirtualKey | row.usageClass, 0);
        EXPECT_EQ(row.altName, nullptr);
    }
    // The 155 filled rows are 150 list positions, one more for the second Right Shift code, and
    // the four keys kept out of the list.
    EXPECT_EQ(filled, 155);
    // Rows 238..254 are the mouse buttons and window functions: codes 0x16E..0x17E.
    for (KeyCode c = 0x16E; c <= 0x17E; ++c) EXPECT_NE(ClientKeyRow(c).name, nullptr) << std::hex << c;
    EXPECT_EQ(ClientKeyTable()[255].name, nullptr);
}

TEST(KeyIdentity, EveryListPositionNamesOneCodeAndRightShiftTwo) {
    std::map<int, std::vector<KeyCode>> byPosition;
    std::vector<KeyCode> keptOut;
    for (int slot = 0; slot < 256; ++slot) {
        const auto& row = ClientKeyTable()[slot];
        if (!row.name) continue;
        // Both the special marks from 0x8001 up and kNotListed lie past the target count, so
        // neither ends up among the positions.
        if (row.listPosition < kRebindTargetCount)
            byPosition[row.listPosition].push_back(CodeOfSlot(static_cast<KeySlot>(slot)));
        else keptOut.push_back(CodeOfSlot(static_cast<KeySlot>(slot)));
    }
    ASSERT_EQ(byPosition.size(), 150u);
    for (const auto& [position, codes] : byPosition) {
        EXPECT_EQ(codes.size(), position == 147 ? 2u : 1u) << position;
        // Slots were visited in rising order, so the front is the lowest one. For Right Shift that
        // is 0x036, the code the list must give.
        EXPECT_EQ(ListCode(position), codes.front()) << position;
        EXPECT_EQ(ListPosition(ListCode(position)), position);
        EXPECT_EQ(ListName(position), std::u16string_view(ClientKeyRow(codes.front()).name));
    }
    EXPECT_EQ(byPosition[147], (std::vector<KeyCode>{0x036, 0x136}));
    // F13, Power, Sleep and Wake are kept out of the list with their own marks.
    ASSERT_EQ(keptOut.size(), 4u);
    EXPECT_EQ(ListPosition(0x15E), 0x8001);
    EXPECT_EQ(ListPosition(0x15F), 0x8002);
    EXPECT_EQ(ListPosition(0x163), 0x8003);
    EXPECT_EQ(ListPosition(0x064), 0x8004);
    EXPECT_EQ(ListPosition(0x059), kNotListed);
    // A position outside 0 to 149 gives code 0 and an empty name instead of reading past the list.
    EXPECT_EQ(ListCode(150), 0);
    EXPECT_EQ(ListCode(-1), 0);
    EXPECT_TRUE(ListName(150).empty());
}

TEST(KeyIdentity, ListOrderFollowsTheTargetGroups) {
    EXPECT_EQ(ListCode(0), 0x171);
    EXPECT_EQ(ListName(0), u"鼠标左键");
    EXPECT_EQ(ListName(16), u"启动日历");
    EXPECT_EQ(ListCode(149), 0x15C);
    for (int i = 0; i < 26; ++i) EXPECT_EQ(ListName(17 + i), std::u16string(1, char16_t(u'A' + i)));
    // Digits follow the keyboard, 1 to 9 and then 0: position 43 is "1", and position 52 is (9 +
    // 1) % 10, so "0".
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ListName(43 + i), std::u16string(1, char16_t(u'0' + (i + 1) % 10)));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ListName(69 + i), u"F" + Decimal(i + 1));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ListName(103 + i), u"Num " + std::u16string(1, char16_t(u'1' + i)));
    EXPECT_EQ(ListName(112), u"Num 0");
    EXPECT_EQ(ListName(113), u"Num .");
    EXPECT_EQ(ListName(53), u"Enter");
    EXPECT_EQ(ListName(68), u"/");
    EXPECT_EQ(ListName(94), u"→");
    EXPECT_EQ(ListName(102), u"Num Enter");
    EXPECT_EQ(ListName(122), u"KR");
    EXPECT_EQ(ListName(140), u"搜索");
    EXPECT_EQ(ListName(141), u"App");
}

TEST(KeyIdentity, KeyNameAndFallback) {
    EXPECT_EQ(KeyName(0x01E), u"A");
    // Codes without a row are named by three hex digits in lower case, padded with zeros.
    EXPECT_EQ(KeyName(0x059), u"未知按键: 059");
    EXPECT_EQ(KeyName(0x000), u"未知按键: 000");
    EXPECT_EQ(KeyName(0x1FF), u"未知按键: 1ff");
    EXPECT_EQ(KeyName(0x036), u"右边 Shift");
    char16_t small[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(KeyName(0x059, small, 4), 3u); // "未知按" and a terminator
    EXPECT_EQ(std::u16string(small), u"未知按");
    char16_t none[1] = {u'#'};
    EXPECT_EQ(KeyName(0x01E, none, 0), 0u);
    EXPECT_EQ(none[0], u'#');
}

TEST(KeyIdentity, VirtualKeyMapWinners) {
    struct Case {
        uint8_t vk;
        KeyCode code;
    };
    // Where rows share a virtual key one code wins: 0x0D leads to the main Enter, 0x01C, not to
    // Num Enter, 0x11C. Mouse buttons and window functions give 0, although they have rows.
    for (const Case& c : {Case{0x0D, 0x01C}, Case{0x2C, 0x137}, Case{0xA1, 0x036}, Case{0x10, 0x02A}, Case{0x11, 0x01D},
                          Case{0x12, 0x038}, Case{0xA3, 0x11D}, Case{0x41, 0x01E}, Case{0x90, 0x145}, Case{0x13, 0x045},
                          Case{0x03, 0x146}, Case{0x6F, 0x135}, Case{0x0C, 0},     Case{0xFF, 0},     Case{0x01, 0},
                          Case{0x02, 0},     Case{0x04, 0},     Case{0x88, 0},     Case{0x8C, 0},     Case{0x97, 0},
                          Case{0x9F, 0},     Case{0x00, 0}})
        EXPECT_EQ(CodeOfVirtualKey(c.vk), c.code) << std::hex << int(c.vk);
    // Every keyboard row's own virtual-key code leads to a row with that virtual-key code.
    for (int slot = 0; slot < 238; ++slot) {
        const auto& row = ClientKeyTable()[slot];
        // Rows with 0xFF are passed over because that value maps to no code. The check below
        // compares virtual keys, not codes, since a row that lost to another leads to the winner's
        // code.
        if (!row.name || row.virtualKey == 0xFF) continue;
        EXPECT_EQ(ClientKeyRow(CodeOfVirtualKey(row.virtualKey)).virtualKey, row.virtualKey) << slot;
    }
}

TEST(KeyIdentity, InjectionCopyDiffersOnlyInFortyFiveEnglishNames) {
    int differing = 0;
    for (int slot = 0; slot < 256; ++slot) {
        const auto& c = ClientKeyTable()[slot];
        const auto& i = InjectionKeyTable()[slot];
        EXPECT_EQ(c.akeyCode, i.akeyCode);
        EXPECT_EQ(c.virtualKey, i.virtualKey);
        EXPECT_EQ(c.listPosition, i.listPosition);
        EXPECT_EQ(c.nameRule, i.nameRule);
        EXPECT_EQ(c.altVirtualKey, i.altVirtualKey);
        EXPECT_EQ(c.usageClass, i.usageClass);
        EXPECT_EQ(c.altName == nullptr, i.altName == nullptr);
        // Both pointers are tested first because a string_view must not be built from null. The
        // views compare the text, so the tables need not share their strings.
        if (c.altName && i.altName) {
            EXPECT_EQ(std::u16string_view(c.altName), std::u16string_view(i.altName));
        }
        EXPECT_FALSE(HasCjk(i.name)) << slot;
        if (c.name && std::u16string_view(c.name) != std::u16string_view(i.name)) ++differing;
    }
    EXPECT_EQ(differing, 45);
    EXPECT_EQ(std::u16string_view(InjectionKeyRow(0x00E).name), u"BackSpace");
    EXPECT_EQ(std::u16string_view(InjectionKeyRow(0x136).name), u"Right Shift");
    EXPECT_EQ(std::u16string_view(InjectionKeyRow(0x148).name), u"↑"); // shared with the client
}

} // namespace
} // namespace tw3
