// Profiles as JSON text for tw3prof: a dump of every field as stored, and an editable form that
// turns back into the very same file bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/profiles/editing_profile.h"

namespace tw3 {

// A small JSON reader: whole numbers only (that is all a profile holds), strings kept as UTF-16
// so that any text of a profile survives, escaped lone surrogates included.
struct JsonMember;
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    long long number = 0;
    std::u16string text;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members; // in the order written
    int line = 0, column = 0;
};
struct JsonMember {
    std::string first;
    JsonValue second;
};
// False with "line L column C: ..." in `error`.
bool ParseJson(std::string_view text, JsonValue& out, std::string& error);
// A JSON string literal of a UTF-16 text (UTF-8 output, lone surrogates as \u escapes).
std::string JsonQuote(std::u16string_view text);

const char* BindingKindName(uint16_t kind) noexcept; // nullptr for a value outside the enum

// Every header field, every binding that is not all zero, every macro with its steps.
std::string DumpProfileJson(const EditingProfile& profile);
// The editable form: what is needed to rebuild the file, and nothing that the file's layout
// fixes (sizes, offsets, checksum).
std::string ExportProfileJson(const EditingProfile& profile);
// The bytes of the profile file an editable form describes; false with a one-line message that
// names the field ("bindings[2].keyCode: ...").
bool ImportProfileJson(std::string_view json, std::vector<uint8_t>& bytes, std::string& error);

} // namespace tw3
