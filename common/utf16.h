// UTF-16 text helpers. Cores keep texts as char16_t (UTF-16LE on every target we build for);
// wchar_t is only used at the Win32 boundary, where it is 16 bits wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw3 {

// Invalid input sequences become U+FFFD; nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Length of a NUL-terminated text, never looking past `max` units (returns max if no NUL there).
inline size_t BoundedLength(const char16_t* text, size_t max) noexcept {
    size_t n = 0;
    while (n < max && text[n] != 0) ++n;
    return n;
}

// Copies `text` into `out` of `capacity` units by the suite's display-name rule: the whole text
// with its terminator when capacity >= length + 2, otherwise the first capacity - 1 units and a
// terminator; nothing at all for capacity 0. Returns the units written before the terminator.
size_t CopyWithCapacity(std::u16string_view text, char16_t* out, size_t capacity) noexcept;

// Writes "%0*x" of value (lower-case, at least `digits` digits, at most 8) to out, which must
// have room for 8 units. Returns the units written; no terminator.
size_t WriteHexLower(uint32_t value, int digits, char16_t* out) noexcept;

} // namespace tw3

#if defined(_WIN32)
static_assert(sizeof(wchar_t) == sizeof(char16_t));
namespace tw3 {
inline const wchar_t* AsWide(const char16_t* s) noexcept { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* AsWide(char16_t* s) noexcept { return reinterpret_cast<wchar_t*>(s); }
inline const char16_t* FromWide(const wchar_t* s) noexcept { return reinterpret_cast<const char16_t*>(s); }
inline char16_t* FromWide(wchar_t* s) noexcept { return reinterpret_cast<char16_t*>(s); }
inline std::wstring ToWString(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
inline std::u16string FromWString(std::wstring_view s) { return std::u16string(s.begin(), s.end()); }
} // namespace tw3
#endif
