/*
 * Turns the text of skin settings into rectangles and file paths. ReadScreenPictures and
 * ReadButtonRect fetch values through a SkinSource and hand them to the path and number helpers.
 * ParseButtonRect gives nothing for bad input, and ReadButtonRect replaces that with the fallback
 * rectangle, so its callers cannot tell a missing key from a damaged one.
 */
#include "client/ui/model/skin_values.h"

#include <cwctype>

namespace tw3::ui {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One decimal integer with an optional sign and blanks around it; stops at the character after.
bool ParseNumber(std::wstring_view text, std::size_t& at, long long& out) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    bool negative = false;
    // Blanks may come before the sign but not after it: "- 5" fails for want of a digit.
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) negative = text[at++] == L'-';
    const std::size_t digitsFrom = at;
    long long value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        value = value * 10 + (text[at++] - L'0');
        // Checked after each digit, so a long digit string stops before it can overflow. The limit
        // is wider than the real range: 20000 passes here and is refused by ParseButtonRect.
        if (value > kMaxSkinExtent * 4LL) return false;
    }
    if (at == digitsFrom) return false;
    while (at < text.size() && IsBlank(text[at])) ++at;
    out = negative ? -value : value;
    return true;
}

} // namespace

std::optional<ButtonRect> ParseButtonRect(std::wstring_view value) noexcept {
    long long n[4] = {};
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (!ParseNumber(value, at, n[i])) return std::nullopt;
        const bool last = i == 3;
        // "1,1,1" ends too early and fails, while "1,1,1,1,x" passes because the fourth number may
        // be followed by a comma.
        if (at == value.size()) {
            if (!last) return std::nullopt;
        } else if (value[at] != L',') {
            return std::nullopt;
        } else {
            ++at;
        }
    }
    // A position may be negative, a size may not: "-5,0,10,10" is accepted and "0,0,-5,10" is not.
    for (int i = 0; i < 2; ++i)
        if (n[i] < -kMaxSkinExtent || n[i] > kMaxSkinExtent) return std::nullopt;
    for (int i = 2; i < 4; ++i)
        if (n[i] < 0 || n[i] > kMaxSkinExtent) return std::nullopt;
    return ButtonRect{static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]), static_cast<int>(n[3])};
}

std::optional<std::wstring> JoinSkinPath(std::wstring_view folder, std::wstring_view name) {
    if (name.empty()) return std::nullopt;
    std::wstring path(folder);
    // An empty folder gets no separator, so the name does not turn into a path from the drive's
    // root.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += name;
    if (path.size() > kMaxSkinPath) return std::nullopt;
    return path;
}

std::optional<std::wstring> FolderOfModulePath(std::wstring_view buffer, std::size_t copied, std::size_t capacity) {
    // With a capacity of 260, at most 259 copied characters are accepted. The last test keeps a
    // count larger than the view from being trusted.
    if (copied == 0 || copied >= capacity || copied > buffer.size()) return std::nullopt;
    const std::wstring_view path = buffer.substr(0, copied);
    const std::size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring_view::npos) return std::nullopt;
    return std::wstring(path.substr(0, cut));
}

// "C:\a.ini" gives "C:", and JoinSkinPath puts the backslash back.
std::wstring FolderOfPath(std::wstring_view path) {
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, cut));
}

ScreenPictures ReadScreenPictures(const SkinSource& ini, std::wstring_view skinFolder) {
    const std::optional<std::wstring> main = ini.Lookup(L"SCREEN", L"Main", kScreenValueChars);
    std::optional<std::wstring> mask = ini.Lookup(L"SCREEN", L"Mask", kScreenValueChars);
    // The fallback is for a missing Mask only; one whose joined path is too long leaves `mask`
    // empty.
    if (!mask) mask = main;
    ScreenPictures pictures;
    if (main) pictures.background = JoinSkinPath(skinFolder, *main);
    if (mask) pictures.mask = JoinSkinPath(skinFolder, *mask);
    return pictures;
}

ButtonRect ReadButtonRect(const SkinSource& ini, std::wstring_view section, std::wstring_view key) {
    const std::optional<std::wstring> value = ini.Lookup(section, key, kButtonValueChars);
    if (!value) return kMissingButtonRect;
    return ParseButtonRect(*value).value_or(kMissingButtonRect);
}

std::wstring ArrowFrameKey(std::wstring_view name, int frame) { return std::wstring(name) + std::to_wstring(frame); }

} // namespace tw3::ui
