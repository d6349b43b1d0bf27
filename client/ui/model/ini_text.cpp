/*
 * Parses INI bytes into a list of section names and a flat list of entries, and answers lookups
 * from them. The bytes are decoded to wide characters, cut into lines, and each entry is filed
 * under the index of the latest section. Repeated sections and keys are all kept; Lookup settles
 * them by taking the first match in file order.
 */
#include "client/ui/model/ini_text.h"

namespace tw3::ui {
namespace {

// The carriage return needs stripping only at the back, since lines are cut at the line feed
// alone.
std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t' || s.back() == L'\r')) s.remove_suffix(1);
    return s;
}

wchar_t Fold(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

std::wstring Decode(std::string_view bytes) {
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // Low byte first, so 0x41 0x00 becomes L'A'. An odd byte at the end is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                                    << 8);
        return text;
    }
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 where char is signed.
    for (char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

} // namespace

IniText IniText::FromBytes(std::string_view bytes) {
    IniText ini;
    const std::wstring text = Decode(bytes);
    std::size_t from = 0;
    // The last line sets `from` to size + 1, which ends the loop even without a closing line feed.
    while (from <= text.size()) {
        std::size_t end = text.find(L'\n', from);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring_view line = Trim(std::wstring_view(text).substr(from, end - from));
        from = end + 1;
        if (line.empty() || line.front() == L';') continue;
        if (line.front() == L'[') {
            const std::size_t close = line.find(L']');
            // Without a closing bracket the rest of the line is the name.
            ini.sections_.emplace_back(Trim(line.substr(1, close == std::wstring_view::npos ? line.npos : close - 1)));
            continue;
        }
        const std::size_t equals = line.find(L'=');
        // Skipping entries ahead of the first section also keeps `size() - 1` below from wrapping.
        if (ini.sections_.empty() || equals == std::wstring_view::npos) continue;
        std::wstring_view value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
            value = value.substr(1, value.size() - 2);
        ini.entries_.push_back(
            {ini.sections_.size() - 1, std::wstring(Trim(line.substr(0, equals))), std::wstring(value)});
    }
    return ini;
}

std::optional<std::wstring> IniText::Lookup(std::wstring_view section, std::wstring_view key,
                                            std::size_t bufferChars) const {
    // The first section of a name is the one that counts, as with the private-profile functions.
    std::size_t first = 0;
    while (first < sections_.size() && !SameName(sections_[first], section)) ++first;
    // For an unknown section `first` equals `sections_.size()`, an index no entry carries.
    for (const Entry& e : entries_) {
        if (e.section != first || !SameName(e.key, key)) continue;
        // The first matching key decides, so an empty value hides a later filled one.
        if (e.value.empty() || bufferChars < 2) return std::nullopt;
        return e.value.substr(0, bufferChars - 1);
    }
    return std::nullopt;
}

} // namespace tw3::ui
