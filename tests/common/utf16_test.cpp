/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, with malformed input too, a
 * bounded copy into a caller's buffer, and lower-case hex output.
 */
#include <gtest/gtest.h>

#include "common/utf16.h"

namespace tw3 {
namespace {

TEST(Utf16, RoundTripsChineseAndAstralText) {
    const std::string text = "未知按键: 059 \xF0\x9F\x98\x80";
    const std::u16string wide = Utf8ToUtf16(text);
    EXPECT_EQ(wide.substr(0, 4), u"未知按键");
    EXPECT_EQ(wide.size(), 12u); // 10 BMP units + a surrogate pair
    EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Utf16, BrokenInputBecomesReplacementCharacters) {
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");       // truncated sequence
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD"); // encoded surrogate
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf16, CapacityRule) {
    char16_t buf[16];
    struct Case {
        size_t capacity;
        std::u16string expected;
        size_t written;
    };
    const std::u16string ten = u"0123456789";
    // The capacity includes the terminator: 11 holds all ten characters and the zero, 5 leaves
    // room for four, and 1 for the zero alone. The returned count leaves the terminator out.
    for (const Case& c : {Case{12, ten, 10}, Case{11, ten, 10}, Case{5, u"0123", 4}, Case{1, u"", 0}}) {
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(CopyWithCapacity(ten, buf, c.capacity), c.written) << c.capacity;
        EXPECT_EQ(std::u16string(buf), c.expected) << c.capacity;
    }
    buf[0] = u'#';
    EXPECT_EQ(CopyWithCapacity(ten, buf, 0), 0u);
    EXPECT_EQ(buf[0], u'#'); // capacity 0 writes nothing
    EXPECT_EQ(CopyWithCapacity(ten, nullptr, 5), 0u);
}

TEST(Utf16, HexDigits) {
    char16_t out[8];
    // The 3 is a minimum width: 0x59 is padded to 059, while 0xABCD still gets its four digits.
    // The returned count sets the string's length.
    EXPECT_EQ(std::u16string(out, WriteHexLower(0x59, 3, out)), u"059");
    EXPECT_EQ(std::u16string(out, WriteHexLower(0x17E, 3, out)), u"17e");
    EXPECT_EQ(std::u16string(out, WriteHexLower(0xABCD, 3, out)), u"abcd");
}

} // namespace
} // namespace tw3
