// An INI file held in memory, read the way the private-profile functions read one: sections in
// brackets, "key=value" lines, names matched without regard to ASCII case, the first section and
// key of a name winning, blanks and one pair of enclosing quotes taken off a value, and a value cut
// to the caller's buffer. The skin tests and the fuzzer read skins through it.
#pragma once

#include "client/ui/model/skin_values.h"

#include <string>
#include <string_view>
#include <vector>

namespace tw3::ui {

class IniText final : public SkinSource {
public:
    // Bytes as a file holds them: UTF-16LE after its byte-order mark, otherwise one character per
    // byte (skin files are ASCII).
    static IniText FromBytes(std::string_view bytes);

    std::optional<std::wstring> Lookup(std::wstring_view section, std::wstring_view key,
                                       std::size_t bufferChars) const override;

private:
    struct Entry {
        std::size_t section; // index into sections_
        std::wstring key, value;
    };
    std::vector<std::wstring> sections_; // in file order, repeats included
    std::vector<Entry> entries_;
};

} // namespace tw3::ui
