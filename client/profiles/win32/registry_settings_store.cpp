// The registry section "PROFILES" of the program's settings.
#include "client/profiles/win32/registry_settings_store.h"

#include <vector>

#include "common/client_names.h"
#include "common/utf16.h"
#include "common/win32/owners.h"

namespace tw3 {

namespace {

const wchar_t* W(const std::u16string& text) { return AsWide(text.c_str()); }

} // namespace

RegistrySettingsStore RegistrySettingsStore::ForProgram(std::u16string_view programName) {
    std::u16string key = u"Software\\";
    key += kRegistryCompany;
    key += u"\\";
    key += programName;
    key += u"\\";
    key += kProfilesSection;
    return RegistrySettingsStore(std::move(key));
}

// Gives nullopt when the key or the value is missing, is not a string type, or keeps growing
// during the read. REG_EXPAND_SZ text is returned as stored, with its variables unexpanded.
std::optional<std::u16string> RegistrySettingsStore::ReadString(std::u16string_view name) {
    win32::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, W(subKey_), 0, KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS)
        return std::nullopt;
    const std::u16string valueName(name);
    // Asking for the size and reading the data are separate calls, and the value may grow between
    // them. Four rounds bound the retries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key.Get(), W(valueName), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        // Stored strings need not be terminated, nor of even size: read into a buffer with room
        // for a terminator of our own.
        std::vector<char16_t> buffer(size / 2 + 2, 0);
        // Offers the buffer less its last unit, which therefore stays 0. A stored size of 7 bytes
        // gives 5 units, of which 8 bytes are offered; if 7 arrive, `units` is 3 and the odd byte
        // is dropped.
        DWORD got = static_cast<DWORD>((buffer.size() - 1) * 2);
        const LONG r =
            RegQueryValueExW(key.Get(), W(valueName), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
        if (r == ERROR_MORE_DATA) continue; // changed under us
        // The type is tested again because the value may have been replaced since the first query.
        if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
        const size_t units = got / 2;
        return std::u16string(buffer.data(), BoundedLength(buffer.data(), units));
    }
    return std::nullopt;
}

bool RegistrySettingsStore::WriteString(std::u16string_view name, std::u16string_view value) {
    win32::UniqueRegKey key;
    // Opens the key if it exists and otherwise creates it, along with missing parent keys.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, W(subKey_), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Out(), nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    // Copies, because a string_view need not end with a terminator and the registry call needs
    // one.
    const std::u16string valueName(name);
    const std::u16string data(value);
    // The size of a REG_SZ value is in bytes and includes the terminator: "ab" is stored as 6
    // bytes.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * 2);
    return RegSetValueExW(key.Get(), W(valueName), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes) ==
           ERROR_SUCCESS;
}

} // namespace tw3
