/*
 * Checks the tables that tie one-byte akey codes to scan codes, virtual keys and key codes, and
 * the names shown for keys under a given keyboard status. Most tests go round trip, from an akey
 * code to its key code and back to a row or a displayed name, so two tables that drift apart fail
 * here. Hand-written rows then pin the irregular keys, which a round trip alone could not tell
 * from a consistent mistake.
 */
#include <gtest/gtest.h>

#include "keycodes/key_tables.h"

namespace tw3 {
namespace {

TEST(Akey, PrintableCharactersTypeThemselves) {
    // Each character's key, named under the Shift state its kind asks for, is the character.
    for (int c = 0x21; c <= 0x7E; ++c) {
        const AkeyEntry& e = AkeyTable()[c];
        // Stops the test at any other kind, since the lines below would treat it as unshifted.
        ASSERT_TRUE(e.kind == kAkeyPlain || e.kind == kAkeyShifted) << c;
        // The 26 capitals and the 21 signs that need Shift on a US keyboard; the other 47
        // characters in the range must be plain.
        const std::u16string_view shifted = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()_+{}|:\"~<>?";
        EXPECT_EQ(e.kind == kAkeyShifted, shifted.find(char16_t(c)) != shifted.npos) << c;
        const uint32_t status = e.kind == kAkeyShifted ? kStatusShift1 : 0;
        EXPECT_EQ(DisplayName(KeyCodeOfAkey(static_cast<uint8_t>(c)), status), std::u16string(1, char16_t(c))) << c;
        EXPECT_EQ(e.virtualKey, InjectionKeyRow(KeyCodeOfAkey(static_cast<uint8_t>(c))).virtualKey) << c;
    }
    // Tab, Enter, Escape and Space have no one-character display name, so they are checked through
    // the akey code of their row instead.
    for (uint8_t c : {0x09, 0x0D, 0x1B, 0x20}) {
        EXPECT_EQ(AkeyTable()[c].kind, kAkeyPlain);
        EXPECT_EQ(InjectionKeyRow(KeyCodeOfAkey(c)).akeyCode, c);
    }
}

TEST(Akey, EveryRowCodeLeadsBackToItsRow) {
    int named = 0;
    for (int a = 0x81; a <= 0xF2; ++a) {
        const AkeyEntry& e = AkeyTable()[a];
        // The lowest matching slot is taken. Akey 0xE1 stands in the rows of both 0x036 and 0x136,
        // and KeyCodeOfAkey gives 0x036, so searching from the top would fail.
        int row = -1;
        for (int slot = 0; slot < 256 && row < 0; ++slot)
            if (InjectionKeyTable()[slot].name && InjectionKeyTable()[slot].akeyCode == a) row = slot;
        if (row < 0) {
            // Only the second backslash key has no row of its own.
            if (a == 0xA5) EXPECT_EQ(KeyCodeOfAkey(0xA5), 0x02B);
            else EXPECT_EQ(e.kind | e.scanCode | e.virtualKey, 0) << std::hex << a;
            continue;
        }
        ++named;
        EXPECT_EQ(e.virtualKey, InjectionKeyTable()[row].virtualKey) << std::hex << a;
        // Entries without a scan code have no key code either, and KeyCodeOfAkey answers 0 for
        // them.
        if (e.kind == kAkeyNoScan) {
            EXPECT_GE(a, 0xE5) << std::hex << a; // only the mouse and window functions
            EXPECT_EQ(KeyCodeOfAkey(static_cast<uint8_t>(a)), 0);
        } else {
            EXPECT_EQ(SlotOfCode(KeyCodeOfAkey(static_cast<uint8_t>(a))), row) << std::hex << a;
        }
    }
    // That is 114 codes less 14, so 100. The count catches a row lost together with its table
    // entry, which the loop would take for an unused code.
    EXPECT_EQ(named, 0xF2 - 0x81 + 1 - 14); // all but 0xA5, 0xE0 and the unused 0xC4..0xCF
}

TEST(Akey, TellingRows) {
    struct Case {
        uint8_t akey;
        AkeyEntry entry;
        KeyCode code;
    };
    // An entry lists kind, first scan code, second scan code and virtual key. An E0 key adds 0x100
    // to its scan code, so 0x1C becomes 0x11C. Print Screen has two scan codes and is known by the
    // second, 0x37, giving 0x137. Pause and Num Lock both involve 0x45, and are kept apart as
    // 0x045 and 0x145.
    for (const Case& c : {
             Case{0xA0, {kAkeyE0, 0x2A, 0x37, 0x2C}, 0x137}, // Print Screen
             Case{0xA1, {kAkeyE1, 0x1D, 0x45, 0x13}, 0x045}, // Pause
             Case{0xE1, {kAkeyPlain, 0x36, 0, 0xA1}, 0x036}, // Right Shift
             Case{0x8D, {kAkeyE0, 0x45, 0, 0x90}, 0x145},    // Num Lock
             Case{0xD5, {kAkeyNumPad, 0x4C, 0, 0x65}, 0x04C},
             Case{0xDE, {kAkeyNumPad, 0x53, 0, 0x6E}, 0x053},
             Case{0xDA, {kAkeyPlain, 0x37, 0, 0x6A}, 0x037}, // Num *
             Case{0xDD, {kAkeyE0, 0x1C, 0, 0x0D}, 0x11C},    // Num Enter
             Case{0xAD, {kAkeyPlainKana, 0x71, 0, 0xE9}, 0x071},
             Case{0xAE, {kAkeyPlainKana, 0x72, 0, 0xFF}, 0x072},
             Case{0xA2, {kAkeyE0, 0x5E, 0, 0xFF}, 0x15E}, // Power
             Case{0x01, {kAkeyNoScan, 0, 0, 0x01}, 0},
             Case{0xE9, {kAkeyNoScan, 0, 0, 0x8C}, 0}, // Zoom +
             Case{0xF2, {kAkeyNoScan, 0, 0, 0x9F}, 0},
         }) {
        const AkeyEntry& e = AkeyTable()[c.akey];
        // The cast to int makes a failure print a number; a uint8_t would print as a character.
        EXPECT_EQ(e.kind, c.entry.kind) << std::hex << int(c.akey);
        EXPECT_EQ(e.scanCode, c.entry.scanCode) << std::hex << int(c.akey);
        EXPECT_EQ(e.scanCode2, c.entry.scanCode2) << std::hex << int(c.akey);
        EXPECT_EQ(e.virtualKey, c.entry.virtualKey) << std::hex << int(c.akey);
        EXPECT_EQ(KeyCodeOfAkey(c.akey), c.code) << std::hex << int(c.akey);
    }
    // Several keys share virtual key 0xFF, so it cannot lead back to a single one; the reverse
    // table holds 0 for it.
    for (uint8_t a : {0xA2, 0xA4, 0xA8, 0xA9, 0xAA, 0xAE}) EXPECT_EQ(AkeyTable()[a].virtualKey, 0xFF);
    EXPECT_EQ(InjectionKeyRow(0x036).akeyCode, 0xE1);
    EXPECT_EQ(InjectionKeyRow(0x136).akeyCode, 0xE1);
}

// The reverse direction, from virtual key to akey code, with 0 where there is none. Letters lead
// to the unshifted character, so 0x41 gives 'a'. The side-neutral Shift, Ctrl and Alt, 0x10 to
// 0x12, are pinned by value here and left out of the round trip at the end.
TEST(Akey, VirtualKeyTable) {
    const auto& t = VirtualKeyAkeyTable();
    EXPECT_EQ(t[0x10], 0x91);
    EXPECT_EQ(t[0x11], 0x92);
    EXPECT_EQ(t[0x12], 0x93);
    EXPECT_EQ(t[0x0D], 0x0D);
    EXPECT_EQ(t[0x2C], 0xA0);
    EXPECT_EQ(t[0xDC], 0x5C);
    EXPECT_EQ(t[0x41], 'a');
    EXPECT_EQ(t[0x31], '1');
    EXPECT_EQ(t[0x0C], 0);
    EXPECT_EQ(t[0xFF], 0);
    for (int vk :
         {0x01, 0x02, 0x04, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F}) {
        ASSERT_NE(t[vk], 0) << vk;
        EXPECT_EQ(AkeyTable()[t[vk]].kind, kAkeyNoScan) << vk;
        EXPECT_EQ(AkeyTable()[t[vk]].virtualKey, vk);
    }
    // Whatever a code maps to produces that code.
    for (int vk = 0; vk < 256; ++vk)
        if (t[vk] && vk != 0x10 && vk != 0x11 && vk != 0x12) {
            EXPECT_EQ(AkeyTable()[t[vk]].virtualKey, vk) << vk;
        }
}

TEST(Akey, KeyStrokeCodes) {
    struct Case {
        KeyStroke stroke;
        KeyCode code;
    };
    // The break flag must not change the code, so a key's press and release name the same key:
    // 0x4B with E0 is 0x14B both times. Make code 0x45 gives 0x145 with or without E0, which
    // leaves 0x045 to the E1 sequence of Pause.
    for (const Case& c : {Case{{0x4B, kStrokeE0}, 0x14B}, Case{{0x4B, kStrokeE0 | kStrokeBreak}, 0x14B},
                          Case{{0x1D, kStrokeE1}, 0x045}, Case{{0x45, 0}, 0x145}, Case{{0x45, kStrokeE0}, 0x145},
                          Case{{0x1E, kStrokeBreak}, 0x01E}, Case{{0x2A, kStrokeE0}, 0x12A}})
        EXPECT_EQ(KeyCodeOfStroke(c.stroke), c.code) << std::hex << c.stroke.makeCode << " " << c.stroke.flags;
}

TEST(Akey, ConsumerUsages) {
    EXPECT_EQ(ConsumerUsageOf(InjectionKeyRow(0x120).usageClass), 0x00E2); // Mute
    EXPECT_EQ(ConsumerUsageOf(InjectionKeyRow(0x130).usageClass), 0x00E9); // Volume +
    EXPECT_EQ(ConsumerUsageOf(InjectionKeyRow(0x119).usageClass), 0x00B5); // Next Track
    EXPECT_EQ(ConsumerUsageOf(InjectionKeyRow(0x175).usageClass), 0);      // Zoom + has a class but no usage
    EXPECT_EQ(ConsumerUsageOf(0x46), 0);
    // This whole range of classes must answer 0, the value for no usage.
    for (int u = 0xD2; u <= 0xDF; ++u) EXPECT_EQ(ConsumerUsageOf(static_cast<uint8_t>(u)), 0);
}

TEST(DisplayNames, NameRulesUnderStatusWords) {
    struct Case {
        KeyCode code;
        uint32_t status;
        std::u16string name;
    };
    // Bits 0x0002 and 0x0020 act as Shift, 0x0200 as Caps Lock and 0x0100 as Num Lock. Shift and
    // Caps Lock cancel out on a letter, so 0x0202 gives "a", while Caps Lock leaves the digit 1
    // alone. Shift also undoes Num Lock: 0x0102 gives "Num Home".
    for (const Case& c :
         {Case{0x01E, 0, u"a"}, Case{0x01E, 0x0002, u"A"}, Case{0x01E, 0x0020, u"A"}, Case{0x01E, 0x0200, u"A"},
          Case{0x01E, 0x0202, u"a"}, Case{0x047, 0x0100, u"Num 7"}, Case{0x047, 0x0102, u"Num Home"},
          Case{0x047, 0, u"Num Home"}, Case{0x002, 0, u"1"}, Case{0x002, 0x0020, u"!"}, Case{0x002, 0x0200, u"1"},
          Case{0x039, 0x0002, u"Space"}, Case{0x15C, 0, u"Right Win"}, Case{0x059, 0, u"Unknown key: 059"},
          Case{0x180, 0x0002, u"Unknown key: 180"}})
        EXPECT_EQ(DisplayName(c.code, c.status), c.name) << std::hex << c.code << " " << c.status;
}

TEST(DisplayNames, CapacityRule) {
    char16_t buf[16];
    // The filler makes a missing terminator show up in the comparisons below.
    std::fill(std::begin(buf), std::end(buf), u'#');
    // The capacity includes the terminator and the result does not: five units hold "Next" and its
    // end, so 4 is returned.
    EXPECT_EQ(DisplayName(0x119, 0, buf, 5), 4u); // "Next Track" (10) into 5
    EXPECT_EQ(std::u16string(buf), u"Next");
    EXPECT_EQ(DisplayName(0x119, 0, buf, 12), 10u);
    EXPECT_EQ(std::u16string(buf), u"Next Track");
    buf[0] = u'#';
    // With capacity 0 not even a terminator may be written, so the marker set just before must
    // survive.
    EXPECT_EQ(DisplayName(0x119, 0, buf, 0), 0u);
    EXPECT_EQ(buf[0], u'#');
}

} // namespace
} // namespace tw3
