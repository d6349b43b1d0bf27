/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, and writes short texts and hex
 * numbers into buffers the caller supplies. The functions share no state and can be called in any
 * order. Malformed input never stops a conversion: it turns into U+FFFD and decoding goes on.
 */
#include "common/utf16.h"

namespace tw3 {

std::u16string Utf8ToUtf16(std::string_view in) {
    std::u16string out;
    // Each input byte yields at most one unit (four bytes make a surrogate pair), so this
    // reservation is enough.
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<uint8_t>(in[i]);
        // These defaults stand when no branch matches: a bad or cut-off lead consumes one byte and
        // the next is decoded afresh, so E2 82 at the end of the input gives two U+FFFD.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        auto cont = [&](size_t k) { return i + k < in.size() && (static_cast<uint8_t>(in[i + k]) & 0xC0) == 0x80; };
        if (b0 < 0x80) {
            cp = b0;
        } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
            cp = ((b0 & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
            len = 2;
        } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
            cp = ((b0 & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
            len = 3;
            // Overlong forms and encoded surrogates are rejected here; len stays 3, so the whole
            // sequence becomes one U+FFFD.
            if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
        } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
            cp = ((b0 & 0x07u) << 18) | ((in[i + 1] & 0x3Fu) << 12) | ((in[i + 2] & 0x3Fu) << 6) | (in[i + 3] & 0x3Fu);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // For U+1F600, cp is now 0xF600, which gives the pair D83D DE00.
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = in[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD; // a lone surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

size_t CopyWithCapacity(std::u16string_view text, char16_t* out, size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return 0;
    // For five units of text, capacity 6 copies all five and capacity 4 copies three; n stays
    // below capacity, so the terminator fits.
    const size_t n =
        capacity >= text.size() + 2 ? text.size() : (capacity - 1 < text.size() ? capacity - 1 : text.size());
    for (size_t i = 0; i < n; ++i) out[i] = text[i];
    out[n] = 0;
    return n;
}

size_t WriteHexLower(uint32_t value, int digits, char16_t* out) noexcept {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    // Starting at one lets zero print a digit, and the bound of 8 keeps the shift below 32 bits.
    // 0x1a2 with digits 4 counts three, is widened to four and prints 01a2.
    int n = 1;
    while (n < 8 && (value >> (4 * n)) != 0) ++n;
    if (digits > 8) digits = 8;
    if (n < digits) n = digits;
    for (int i = 0; i < n; ++i) out[i] = kDigits[(value >> (4 * (n - 1 - i))) & 0xF];
    return static_cast<size_t>(n);
}

} // namespace tw3
