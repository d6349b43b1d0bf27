// Profiles as JSON text for tw3prof: a dump of every field as stored, and an editable form that
// turns back into the very same file bytes. Keys are named as well as numbered, with the injection
// library's English key names; an import takes a key by either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/profiles/editing_profile.h"
#include "keycodes/key_code.h"

namespace tw3 {

// The largest JSON text an import reads. The largest editable form the suite's own dialogs can
// give a profile (100 macros of 576 named steps, every bindable key with a text of 32767 units
// written as \u escapes) is about 27 MB; anything past this is refused before it is parsed.
inline constexpr size_t kImportTextMax = size_t{64} << 20;
// Member names and other input quoted in a message are cut to this many bytes.
inline constexpr size_t kQuotedNameMax = 40;

const char* BindingKindName(uint16_t kind) noexcept; // nullptr for a value outside the enum

// The English name of a key code, when it has one of its own (a code that shares its table row
// with another code, or whose row has no name, has none). Macro keys are "A1".."A5", "B1".."B5".
std::optional<std::string> KeyCodeName(KeyCode code);
// The key code of a name, ignoring the case of Latin letters; nullopt for none. A name that two
// codes share ("Right Shift": 0x036 and 0x136) gives the lower, the one the rebind list offers.
std::optional<KeyCode> KeyCodeOfName(std::string_view name);

// Every header field, every binding that is not all zero, every macro with its steps.
std::string DumpProfileJson(const EditingProfile& profile);
// The editable form: what is needed to rebuild the file, and nothing that the file's layout
// fixes (sizes, offsets, checksum). A text that holds a lone surrogate (no UTF-8 form) is written
// as an array of its UTF-8 pieces and the lone units as numbers.
std::string ExportProfileJson(const EditingProfile& profile);
// The bytes of the profile file an editable form describes; false with a one-line message that
// names the field ("bindings[2].keyCode: ...").
bool ImportProfileJson(std::string_view json, std::vector<uint8_t>& bytes, std::string& error);

} // namespace tw3
