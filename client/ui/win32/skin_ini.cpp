/*
 * Fetches single skin values through GetPrivateProfileStringW, keeping none of them between calls.
 */
#include "client/ui/win32/skin_ini.h"

#include <vector>

namespace tw3::ui::win32 {

std::optional<std::wstring> SkinIni::Lookup(std::wstring_view section, std::wstring_view key,
                                            std::size_t bufferChars) const {
    // Two characters are the least that hold a value and its terminator; a value longer than
    // bufferChars - 1 is cut to that.
    if (path_.empty() || path_.size() > kMaxSkinPath || bufferChars < 2) return std::nullopt;
    std::vector<wchar_t> buffer(bufferChars, L'\0');
    const std::wstring s(section), k(key);
    const DWORD n = GetPrivateProfileStringW(s.c_str(), k.c_str(), L"", buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path_.c_str());
    if (n == 0) return std::nullopt;
    return std::wstring(buffer.data(), n);
}

} // namespace tw3::ui::win32
