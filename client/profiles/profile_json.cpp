/*
 * Converts profiles to and from JSON text. On the way in, JsonReader turns the text into a tree of
 * JsonValue nodes, and Importer walks the tree, checks its fields and fills an EditingProfile that
 * SerializeProfile turns into bytes. On the way out, DumpProfileJson prints the profile together
 * with its raw header fields, while ExportProfileJson prints a shorter form made of fields that
 * Importer knows. Refusals travel as a JsonFailure exception, which ParseJson and
 * ImportProfileJson turn into false and an error text. Both writers need a profile that has a
 * block.
 */
#include "client/profiles/profile_json.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "client/profiles/macro_model.h"
#include "client/profiles/profile_store.h"

namespace tw3 {

// --- Reading -----------------------------------------------------------------------------------------

namespace {

// Not derived from std::exception, so a handler for that type does not catch it. ImportProfileJson
// relies on this to tell a refused field from a shortage of memory.
struct JsonFailure {
    std::string message;
};

// Recursive-descent reader for one pass over one text. Skip keeps line_ and lineStart_ in step
// with at_; that is enough, because String refuses raw line breaks and no other token can hold
// one. The text is not copied and must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    JsonValue Document() {
        JsonValue v = Value(0);
        Skip();
        // Without this check a complete value followed by more text, such as {} {}, would be
        // accepted.
        if (at_ < text_.size()) Fail("text after the end of the document");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) {
        // Columns start at 1 and count bytes, not characters: with lineStart_ 10 and at_ 14 the
        // column is 5.
        throw JsonFailure{"line " + std::to_string(line_) + " column " + std::to_string(at_ - lineStart_ + 1) + ": " +
                          what};
    }
    void Skip() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++line_;
                lineStart_ = at_ + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                break;
            }
            ++at_;
        }
    }
    // The end of the text reads as a NUL, which none of the callers look for, so they can test the
    // next character without a bounds check of their own.
    char Peek() { return at_ < text_.size() ? text_[at_] : '\0'; }
    void Expect(char c, const char* what) {
        Skip();
        if (Peek() != c) Fail(std::string("expected ") + what);
        ++at_;
    }
    void Word(std::string_view w) {
        // Compares just the letters of the word, so truex passes here and its x is refused by the
        // check that follows the value.
        if (text_.substr(at_, w.size()) != w) Fail("unknown word");
        at_ += w.size();
    }

    JsonValue Value(int depth) {
        // Bounds the recursion, so that deeply nested text ends in an error and not in an
        // exhausted stack. The document itself has depth 0, and values down to depth 64 are read.
        if (depth > 64) Fail("nested too deeply");
        Skip();
        JsonValue v;
        v.line = line_;
        v.column = static_cast<int>(at_ - lineStart_ + 1);
        const char c = Peek();
        if (c == '{') {
            v.type = JsonValue::Type::Object;
            ++at_;
            Skip();
            if (Peek() == '}') {
                ++at_;
                return v;
            }
            for (;;) {
                Skip();
                if (Peek() != '"') Fail("expected a member name");
                std::u16string name = String();
                // Narrowing loses the upper bits of large units, but the loop below refuses every
                // unit above 0x7F before key is compared or stored.
                std::string key(name.begin(), name.end());
                for (char16_t u : name) {
                    if (u > 0x7F) Fail("member names are plain ASCII");
                }
                // Importer::Member returns the first match, so a second member of the same name
                // would otherwise be ignored without a word.
                for (const auto& m : v.members) {
                    if (m.first == key) Fail("member \"" + key + "\" given twice");
                }
                Expect(':', "':'");
                JsonValue member = Value(depth + 1);
                v.members.push_back(JsonMember{std::move(key), std::move(member)});
                Skip();
                // After a comma the loop demands another name, so a comma right before the closing
                // brace is an error.
                if (Peek() == ',') {
                    ++at_;
                    continue;
                }
                Expect('}', "',' or '}'");
                return v;
            }
        }
        if (c == '[') {
            v.type = JsonValue::Type::Array;
            ++at_;
            Skip();
            if (Peek() == ']') {
                ++at_;
                return v;
            }
            for (;;) {
                v.items.push_back(Value(depth + 1));
                Skip();
                // After a comma Value must find something to read, so [1,] fails at the bracket.
                if (Peek() == ',') {
                    ++at_;
                    continue;
                }
                Expect(']', "',' or ']'");
                return v;
            }
        }
        if (c == '"') {
            v.type = JsonValue::Type::String;
            v.text = String();
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.type = JsonValue::Type::Number;
            v.number = Number();
            return v;
        }
        if (c == 't') {
            Word("true");
            v.type = JsonValue::Type::Bool;
            v.boolean = true;
            return v;
        }
        if (c == 'f') {
            Word("false");
            v.type = JsonValue::Type::Bool;
            return v;
        }
        if (c == 'n') {
            // No type is set for null: the node keeps the one a new JsonValue starts with.
            Word("null");
            return v;
        }
        Fail(at_ < text_.size() ? "expected a value" : "unexpected end of text");
    }

    long long Number() {
        bool negative = false;
        if (Peek() == '-') {
            negative = true;
            ++at_;
        }
        if (!(Peek() >= '0' && Peek() <= '9')) Fail("expected a digit");
        // A 0 on its own is a number, but 01 is refused.
        if (Peek() == '0' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9') {
            Fail("leading zeros are not allowed");
        }
        long long value = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            // Tested before each multiplication, so value stays near 11 million million at most
            // and cannot overflow a long long. The 32-bit payloads of bindings, up to 4294967295,
            // lie well under the limit of 2 to the 40th.
            if (value > (1ll << 40)) Fail("number too large");
            value = value * 10 + (text_[at_] - '0');
            ++at_;
        }
        // Stopping quietly here would leave the fraction or exponent to be reported as a missing
        // comma or bracket.
        if (Peek() == '.' || Peek() == 'e' || Peek() == 'E') Fail("only whole numbers are allowed");
        return negative ? -value : value;
    }

    // Reads exactly four digits and leaves at_ behind them. For 20AC the value grows from 2 to
    // 0x20, 0x20A and 0x20AC.
    unsigned Hex4() {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Peek();
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
            else Fail("bad \\u escape");
            v = v * 16 + d;
            ++at_;
        }
        return v;
    }

    // Expects at_ on the opening quote and leaves it behind the closing one. The result is UTF-16,
    // whether a character came as UTF-8 or as an escape.
    std::u16string String() {
        ++at_; // opening quote
        std::u16string out;
        for (;;) {
            if (at_ >= text_.size()) Fail("string not closed");
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20) Fail("control character in a string");
            if (c == '\\') {
                ++at_;
                const char e = Peek();
                ++at_;
                switch (e) {
                case '"': out += u'"'; break;
                case '\\': out += u'\\'; break;
                case '/': out += u'/'; break;
                case 'b': out += u'\b'; break;
                case 'f': out += u'\f'; break;
                case 'n': out += u'\n'; break;
                case 'r': out += u'\r'; break;
                case 't': out += u'\t'; break;
                // An escape adds one UTF-16 unit and is not checked for a partner. Two escapes
                // D83D and DE00 thus form a surrogate pair by themselves, and a lone surrogate is
                // kept; JsonQuote writes such a unit as an escape again.
                case 'u': out += static_cast<char16_t>(Hex4()); break;
                // at_ is already past the character, so it steps back to make the reported column
                // point at it.
                default: --at_; Fail("bad escape");
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char16_t>(c);
                ++at_;
                continue;
            }
            // UTF-8, strictly: no overlong forms, no encoded surrogates.
            int extra;
            uint32_t cp;
            if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
            else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
            else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
            else Fail("text is not UTF-8");
            // The last byte of the sequence must still lie inside the text, or the loop below
            // would read past its end.
            if (at_ + static_cast<size_t>(extra) >= text_.size()) Fail("text is not UTF-8");
            for (int i = 1; i <= extra; ++i) {
                const unsigned char t = static_cast<unsigned char>(text_[at_ + static_cast<size_t>(i)]);
                if ((t & 0xC0) != 0x80) Fail("text is not UTF-8");
                // Each further byte adds six bits: for E2 82 AC the lead byte leaves 2, then cp
                // becomes 0x82 and at last 0x20AC.
                cp = (cp << 6) | (t & 0x3F);
            }
            // The smallest code point that needs 1, 2 or 3 further bytes; entry 0 is not used. C0
            // AF decodes to 0x2F, which is below 0x80, and is refused as overlong.
            static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
            if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail("text is not UTF-8");
            at_ += static_cast<size_t>(extra) + 1;
            if (cp >= 0x10000) {
                // Code points above 0xFFFF take two UTF-16 units: U+1F600 leaves 0xF600 here,
                // which gives 0xD83D and 0xDE00.
                cp -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (cp >> 10));
                out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                out += static_cast<char16_t>(cp);
            }
        }
    }

    std::string_view text_;
    size_t at_ = 0;
    int line_ = 1;
    size_t lineStart_ = 0;
};

} // namespace

bool ParseJson(std::string_view text, JsonValue& out, std::string& error) {
    try {
        // The assignment comes after Document has returned, so out keeps its old value when the
        // text is refused.
        out = JsonReader(text).Document();
        return true;
    } catch (const JsonFailure& f) {
        error = f.message;
        return false;
    }
}

// --- Writing -----------------------------------------------------------------------------------------

namespace {

// Does not check for surrogates, so the caller must keep them out, as JsonQuote does. The lead
// byte tells the length: 0x41 stays one byte, 0xE9 gives C3 A9 and 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendEscape(std::string& out, unsigned unit) {
    // The backslash, the u, four digits and the terminator need 7 bytes; this holds because unit
    // is a single UTF-16 unit, at most 0xFFFF.
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", unit);
    out += buf;
}

} // namespace

// Turns UTF-16 into a quoted JSON string in UTF-8. Control characters without a short form and the
// unit 0x7F become four-digit escapes, so the output holds no raw control character that String
// would refuse.
std::string JsonQuote(std::u16string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u == u'"') out += "\\\"";
        else if (u == u'\\') out += "\\\\";
        else if (u == u'\n') out += "\\n";
        else if (u == u'\r') out += "\\r";
        else if (u == u'\t') out += "\\t";
        else if (u < 0x20 || u == 0x7F) AppendEscape(out, u);
        else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a pair into one code point: for D83D DE00 the high half gives 0x3D shifted to
            // 0xF400, the low half 0x200, and with 0x10000 the sum is 0x1F600. The low half is
            // then stepped over.
            AppendUtf8(out, 0x10000 + ((uint32_t{u} - 0xD800) << 10) + (uint32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendEscape(out, u); // a lone surrogate has no UTF-8 form
        } else {
            AppendUtf8(out, u);
        }
    }
    out += '"';
    return out;
}

const char* BindingKindName(uint16_t kind) noexcept {
    // The position of a name is its kind value, and Importer::Kind searches the same table, so
    // reordering the names would change the meaning of exported text.
    static constexpr const char* kNames[] = {"Default",   "Blocked",   "RemapKey", "RunProgram",
                                             "PlayMacro", "StopMacro", "TypeText"};
    // Kinds from 7 upwards have no name. Callers must expect null, as KindText does when it writes
    // the number.
    return kind < 7 ? kNames[kind] : nullptr;
}

namespace {

std::string Num(long long v) { return std::to_string(v); }

// Two lowercase digits per byte, high half first: 0xA5 becomes a5. HexBytes reads them in the same
// order.
std::string Hex(const uint8_t* p, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

std::string KindText(uint16_t kind) {
    const char* name = BindingKindName(kind);
    return name ? std::string("\"") + name + "\"" : Num(kind);
}

// Both writers leave such bindings out. Importer starts from zeroed bindings, so an index that is
// not listed means the same there.
bool AllZero(const KeyBinding& b) { return b.kind == 0 && b.keyCode == 0 && b.payload == 0; }

} // namespace

// Prints the fields as stored, header counts and checksum included. The result is for reading, not
// for import: Importer refuses the header field as unknown. Block() is dereferenced without a
// test, so the profile must have one.
std::string DumpProfileJson(const EditingProfile& profile) {
    const ProfileBlock& block = *profile.Block();
    const ProfileHeader& h = block.header;
    const KeyTableHeader& k = block.keyTable;
    std::string o = "{\n  \"header\": {";
    o +=
        "\"magic\": " + JsonQuote(std::u16string{static_cast<char16_t>(h.magic[0]), static_cast<char16_t>(h.magic[1])});
    o += ", \"headerSize\": " + Num(h.headerSize) + ", \"three\": " + Num(h.three) + ", \"version\": " + Num(h.version);
    o += ", \"totalSize\": " + Num(h.totalSize) + ", \"bindingCount\": " + Num(h.bindingCount);
    o += ", \"macroCount\": " + Num(h.macroCount) + ", \"textBytes\": " + Num(h.textBytes);
    o += ", \"reserved\": \"" + Hex(h.reserved, sizeof h.reserved) + "\", \"replaced\": " + Num(h.replaced);
    o += ", \"checksum\": " + Num(h.checksum) + "},\n";
    o += "  \"keyTable\": {\"tag\": " + Num(k.tag) + ", \"headerSize\": " + Num(k.headerSize) +
         ", \"tableSize\": " + Num(k.tableSize) + ", \"layers\": " + Num(k.layers) +
         ", \"perLayer\": " + Num(k.perLayer) + ", \"reserved\": \"" + Hex(k.reserved, sizeof k.reserved) +
         "\", \"ids\": [" + Num(k.ids[0]) + ", " + Num(k.ids[1]) + ", " + Num(k.ids[2]) + ", " + Num(k.ids[3]) +
         "], \"zeros\": [" + Num(k.zeros[0]) + ", " + Num(k.zeros[1]) + ", " + Num(k.zeros[2]) + ", " +
         Num(k.zeros[3]) + "]},\n";
    o += "  \"textBytesRead\": " + Num(profile.TextBytes()) + ",\n";
    o += "  \"bindings\": [";
    bool first = true;
    for (int i = 0; i < kBindingCount; ++i) {
        const KeyBinding& b = block.bindings[i];
        if (AllZero(b)) continue;
        // The comma depends on first and not on i, because the bindings skipped above leave open
        // which index is printed first.
        o += first ? "\n" : ",\n";
        first = false;
        o += "    {\"index\": " + Num(i) + ", \"kind\": " + KindText(b.kind) + ", \"keyCode\": " + Num(b.keyCode) +
             ", \"payload\": " + Num(b.payload);
        if (profile.Text(i).filled) o += ", \"text\": " + JsonQuote(profile.Text(i).text);
        o += "}";
    }
    // With nothing printed the bracket closes on the same line and the result is an empty array.
    o += first ? "],\n" : "\n  ],\n";
    o += "  \"macros\": [";
    const auto& macros = profile.Macros();
    for (size_t m = 0; m < macros.size(); ++m) {
        const MacroRecord& r = macros[m];
        o += m == 0 ? "\n" : ",\n";
        o += "    {\"name\": " + JsonQuote(MacroName(r)) + ", \"isNew\": " + Num(r.isNew) +
             ", \"playMode\": " + Num(r.playMode) + ", \"macroId\": " + Num(r.macroId) +
             ", \"eventCount\": " + Num(r.eventCount) + ", \"steps\": [";
        // A stored eventCount above the size of the step array must not lead the loop past its
        // end. The count printed just above is still the stored one.
        const int n = std::min<int>(r.eventCount, kMacroStepsMax);
        for (int s = 0; s < n; ++s) {
            const MacroEvent e = r.steps[s];
            o += s == 0 ? "\n" : ",\n";
            o += "      {\"delayMs\": " + Num(e.delayMs) + ", \"keyCode\": " + Num(e.keyCode) +
                 ", \"action\": " + Num(e.action) + "}";
        }
        o += n == 0 ? "]}" : "\n    ]}";
    }
    o += macros.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return o;
}

// Writes the form meant for Importer. Zero values of keyCode, payload, playMode and isNew are left
// out, because Importer supplies 0 for them. The header's sizes, counts and checksum are left out
// too, since Importer has no field for them.
std::string ExportProfileJson(const EditingProfile& profile) {
    const ProfileBlock& block = *profile.Block();
    std::string o = "{\n  \"replaced\": " + Num(block.header.replaced) + ",\n  \"reserved\": \"" +
                    Hex(block.header.reserved, sizeof block.header.reserved) + "\",\n";
    const KeyTableHeader standard = DefaultKeyTableHeader();
    // Compares the two headers byte by byte and writes the table only when some byte differs. It
    // goes out as one hex string, the form HexBytes expects.
    if (std::memcmp(&standard, &block.keyTable, sizeof standard) != 0) {
        uint8_t raw[sizeof(KeyTableHeader)];
        std::memcpy(raw, &block.keyTable, sizeof raw);
        o += "  \"keyTable\": \"" + Hex(raw, sizeof raw) + "\",\n";
    }
    o += "  \"bindings\": [";
    bool first = true;
    for (int i = 0; i < kBindingCount; ++i) {
        const KeyBinding& b = block.bindings[i];
        if (AllZero(b)) continue;
        o += first ? "\n" : ",\n";
        first = false;
        o += "    {\"index\": " + Num(i) + ", \"kind\": " + KindText(b.kind);
        // The binding's index is written even when these fields are dropped, so the entry can
        // still be placed.
        if (b.keyCode != 0) o += ", \"keyCode\": " + Num(b.keyCode);
        // A text's place in the pool follows from the layout; only other payloads are kept.
        if (IsTextKind(b.kind)) o += ", \"text\": " + JsonQuote(profile.Text(i).text);
        else if (b.payload != 0) o += ", \"payload\": " + Num(b.payload);
        o += "}";
    }
    o += first ? "],\n" : "\n  ],\n";
    o += "  \"macros\": [";
    const auto& macros = profile.Macros();
    for (size_t m = 0; m < macros.size(); ++m) {
        const MacroRecord& r = macros[m];
        o += m == 0 ? "\n" : ",\n";
        o += "    {\"name\": " + JsonQuote(MacroName(r)) + ", \"macroId\": " + Num(r.macroId);
        if (r.playMode != 0) o += ", \"playMode\": " + Num(r.playMode);
        if (r.isNew != 0) o += ", \"isNew\": " + Num(r.isNew);
        o += ", \"steps\": [";
        const int n = std::min<int>(r.eventCount, kMacroStepsMax);
        for (int s = 0; s < n; ++s) {
            const MacroEvent e = r.steps[s];
            o += s == 0 ? "\n" : ",\n";
            // Actions 0 and 1 go out as words and other values as numbers; Importer::Action
            // accepts all three forms.
            o += "      {\"delayMs\": " + Num(e.delayMs) + ", \"keyCode\": " + Num(e.keyCode) + ", \"action\": " +
                 (e.action == 0   ? std::string("\"press\"")
                  : e.action == 1 ? std::string("\"release\"")
                                  : Num(e.action)) +
                 "}";
        }
        o += n == 0 ? "]}" : "\n    ]}";
    }
    o += macros.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return o;
}

// --- Import -------------------------------------------------------------------------------------------

namespace {

// Builds the bytes of a profile from a parsed tree. The first wrong field throws, so Build gives a
// whole profile or none. The strings at and st carry the path of the current entry, so that a
// message can name a field like macros[2].steps[0].action.
class Importer {
public:
    std::vector<uint8_t> Build(const JsonValue& root) {
        RequireObject(root, "document");
        // Unknown names are errors, so a misspelt optional field such as playmode is reported and
        // not taken as absent.
        Allow(root, "", {"replaced", "reserved", "keyTable", "bindings", "macros"});
        EditingProfile profile;
        profile.SetBlock(MakeDefaultBlock(0));
        ProfileBlock& block = *profile.Block();
        // The default block may bring bindings of its own; they are cleared so that an index
        // missing from the text ends up all zero.
        std::memset(block.bindings, 0, sizeof block.bindings);

        uint8_t replaced = 0;
        if (const JsonValue* v = Member(root, "replaced", false))
            replaced = static_cast<uint8_t>(Int(v, "replaced", 0, 1));
        if (const JsonValue* reserved = Member(root, "reserved", false)) {
            HexBytes(*reserved, "reserved", block.header.reserved, sizeof block.header.reserved);
        }
        if (const JsonValue* table = Member(root, "keyTable", false)) {
            uint8_t raw[sizeof(KeyTableHeader)];
            // Decoded into a local buffer first, so the key table is overwritten in one go and
            // only after its digits have been accepted.
            HexBytes(*table, "keyTable", raw, sizeof raw);
            std::memcpy(&block.keyTable, raw, sizeof raw);
        }

        // Member throws when a required field is missing, so the pointer can be dereferenced
        // without a test. The same holds for the other required fields below.
        const JsonValue& bindings = *Member(root, "bindings", true);
        if (bindings.type != JsonValue::Type::Array) Fail("bindings", "must be an array");
        std::set<long long> seen;
        for (size_t i = 0; i < bindings.items.size(); ++i) {
            const std::string at = "bindings[" + std::to_string(i) + "]";
            const JsonValue& b = bindings.items[i];
            RequireObject(b, at);
            Allow(b, at + ".", {"index", "kind", "keyCode", "payload", "text"});
            // The range check is what keeps the index inside block.bindings.
            const int index = static_cast<int>(Int(Member(b, "index", true, at), at + ".index", 0, kBindingCount - 1));
            // kb is not cleared between entries, so a second entry for the same index would mix
            // its fields with those of the first.
            if (!seen.insert(index).second) Fail(at + ".index", "binding " + std::to_string(index) + " given twice");
            KeyBinding& kb = block.bindings[index];
            // Read before text and payload, because the kind decides which of the two is allowed.
            kb.kind = Kind(*Member(b, "kind", true, at), at + ".kind");
            if (const JsonValue* v = Member(b, "keyCode", false))
                kb.keyCode = static_cast<uint16_t>(Int(v, at + ".keyCode", 0, 0xFFFF));
            const JsonValue* text = Member(b, "text", false);
            const JsonValue* payload = Member(b, "payload", false);
            if (IsTextKind(kb.kind)) {
                if (payload) Fail(at + ".payload", "not used with a text; its place in the pool is computed");
                if (!text) Fail(at + ".text", "missing (needed by " + std::string(BindingKindName(kb.kind)) + ")");
                profile.SetText(index, Text(*text, at + ".text"));
            } else {
                if (text) Fail(at + ".text", "only RunProgram and TypeText carry a text");
                if (payload) kb.payload = static_cast<uint32_t>(Int(payload, at + ".payload", 0, 0xFFFFFFFFll));
            }
        }

        std::vector<MacroRecord> records;
        if (const JsonValue* macros = Member(root, "macros", false)) {
            if (macros->type != JsonValue::Type::Array) Fail("macros", "must be an array");
            if (macros->items.size() > kMacroCountMax) Fail("macros", "more than 100 macros");
            std::set<long long> ids;
            for (size_t m = 0; m < macros->items.size(); ++m) {
                const std::string at = "macros[" + std::to_string(m) + "]";
                const JsonValue& v = macros->items[m];
                RequireObject(v, at);
                Allow(v, at + ".", {"name", "macroId", "playMode", "isNew", "steps"});
                const std::u16string name = Text(*Member(v, "name", true, at), at + ".name");
                // SetMacroName would cut a longer name silently; refusing it here makes the loss
                // visible.
                if (name.size() > kMacroNameUnits - 1) Fail(at + ".name", "longer than 251 UTF-16 units");
                const long long id = Int(Member(v, "macroId", true, at), at + ".macroId", 1, kMacroCountMax);
                // Bindings find their macro by id, so two macros with one id would leave it open
                // which one is meant.
                if (!ids.insert(id).second) Fail(at + ".macroId", "id " + std::to_string(id) + " given twice");
                MacroRecord r = NewMacroRecord(name, static_cast<uint16_t>(id));
                // NewMacroRecord marks its record as new. An imported macro counts as committed
                // unless the text says otherwise in isNew.
                r.isNew = 0;
                if (const JsonValue* p = Member(v, "playMode", false))
                    r.playMode = static_cast<uint16_t>(Int(p, at + ".playMode", 0, 0xFFFF));
                if (const JsonValue* p = Member(v, "isNew", false))
                    r.isNew = static_cast<uint16_t>(Int(p, at + ".isNew", 0, 1));
                const JsonValue& steps = *Member(v, "steps", true, at);
                if (steps.type != JsonValue::Type::Array) Fail(at + ".steps", "must be an array");
                // Must come before the loop, which writes r.steps[s] without a further test. Steps
                // beyond the given ones stay zero from NewMacroRecord.
                if (steps.items.size() > kMacroStepsMax) Fail(at + ".steps", "more than 576 steps");
                for (size_t s = 0; s < steps.items.size(); ++s) {
                    const std::string st = at + ".steps[" + std::to_string(s) + "]";
                    const JsonValue& e = steps.items[s];
                    RequireObject(e, st);
                    Allow(e, st + ".", {"delayMs", "keyCode", "action"});
                    MacroEvent ev{};
                    ev.delayMs =
                        static_cast<uint32_t>(Int(Member(e, "delayMs", true, st), st + ".delayMs", 0, kMacroDelayMax));
                    ev.keyCode = static_cast<uint16_t>(Int(Member(e, "keyCode", true, st), st + ".keyCode", 0, 0xFFFF));
                    ev.action = Action(*Member(e, "action", true, st), st + ".action");
                    r.steps[s] = ev;
                }
                r.eventCount = static_cast<uint16_t>(steps.items.size());
                records.push_back(r);
            }
        }
        profile.SetMacros(std::move(records));
        // replaced is handed over as an argument here and is not written into the block above.
        return SerializeProfile(profile, replaced);
    }

    std::string error;

private:
    [[noreturn]] static void Fail(const std::string& field, const std::string& what) {
        throw JsonFailure{field + ": " + what};
    }
    static void RequireObject(const JsonValue& v, const std::string& at) {
        if (v.type != JsonValue::Type::Object) Fail(at, "must be an object");
    }
    // Linear search over a handful of names. prefix already ends in a dot, or is empty for the
    // document, so it can be put straight in front of the name.
    static void Allow(const JsonValue& v, const std::string& prefix, std::initializer_list<const char*> names) {
        for (const auto& m : v.members) {
            bool known = false;
            for (const char* n : names) known = known || m.first == n;
            if (!known) Fail(prefix + m.first, "unknown field");
        }
    }
    // The pointer leads into v and is valid as long as the tree is. For an optional field a null
    // result means absent; at is used just for the message about a missing required one.
    static const JsonValue* Member(const JsonValue& v, const char* name, bool required, const std::string& at = "") {
        for (const auto& m : v.members) {
            if (m.first == name) return &m.second;
        }
        if (required) Fail(at.empty() ? name : at + "." + name, "missing");
        return nullptr;
    }
    // v must not be null. Both bounds are inclusive, and callers choose them to fit the target
    // field, so that their narrowing casts lose nothing.
    static long long Int(const JsonValue* v, const std::string& field, long long min, long long max) {
        if (v->type != JsonValue::Type::Number) Fail(field, "must be a whole number");
        if (v->number < min || v->number > max) {
            Fail(field,
                 std::to_string(v->number) + " is out of range " + std::to_string(min) + ".." + std::to_string(max));
        }
        return v->number;
    }
    static std::u16string Text(const JsonValue& v, const std::string& field) {
        if (v.type != JsonValue::Type::String) Fail(field, "must be a string");
        // A macro name is read back up to its first NUL, so whatever followed one would be lost.
        if (v.text.find(u'\0') != std::u16string::npos) Fail(field, "must not hold a NUL character");
        return v.text;
    }
    // Numbers let through kinds that have no name, which KindText writes as digits; the name
    // PlayMacro and the number 4 give the same result.
    static uint16_t Kind(const JsonValue& v, const std::string& field) {
        if (v.type == JsonValue::Type::Number) return static_cast<uint16_t>(Int(&v, field, 0, 0xFFFF));
        if (v.type == JsonValue::Type::String) {
            for (uint16_t k = 0; k < 7; ++k) {
                // The lengths are compared first, since std::equal would otherwise read past the
                // end of a shorter table name. Case matters here.
                if (v.text.size() == std::strlen(BindingKindName(k)) &&
                    std::equal(v.text.begin(), v.text.end(), BindingKindName(k))) {
                    return k;
                }
            }
        }
        Fail(field,
             "unknown kind (Default, Blocked, RemapKey, RunProgram, PlayMacro, StopMacro, TypeText or a number)");
    }
    static uint16_t Action(const JsonValue& v, const std::string& field) {
        if (v.type == JsonValue::Type::String && v.text == u"press") return 0;
        if (v.type == JsonValue::Type::String && v.text == u"release") return 1;
        // Numbers above 1 are kept as given, unlike in MacroStepList::addStep, which turns them
        // into 0.
        if (v.type == JsonValue::Type::Number) return static_cast<uint16_t>(Int(&v, field, 0, 0xFFFF));
        Fail(field, "must be \"press\", \"release\" or a number");
    }
    static void HexBytes(const JsonValue& v, const std::string& field, uint8_t* out, size_t n) {
        // The exact length is required before any digit is read, which keeps the writes below
        // within the n bytes of out.
        if (v.type != JsonValue::Type::String || v.text.size() != 2 * n) {
            Fail(field, "must be a string of " + std::to_string(2 * n) + " hex digits");
        }
        for (size_t i = 0; i < 2 * n; ++i) {
            const char16_t c = v.text[i];
            int d;
            if (c >= u'0' && c <= u'9') d = c - u'0';
            else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
            else Fail(field, "must be a string of " + std::to_string(2 * n) + " hex digits");
            // The even digit sets the whole byte and the odd one adds the low half, so out needs
            // no clearing first: for a5 the byte is 0xA0 and then 0xA5.
            out[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? d << 4 : out[i / 2] | d);
        }
    }
};

} // namespace

bool ImportProfileJson(std::string_view json, std::vector<uint8_t>& bytes, std::string& error) {
    JsonValue root;
    if (!ParseJson(json, root, error)) {
        // Syntax errors get this prefix in front of their line and column; errors from Build start
        // with the path of the field.
        error = "JSON " + error;
        return false;
    }
    try {
        // bytes is assigned only once Build has returned, so a refused import leaves the caller's
        // data as it was.
        bytes = Importer().Build(root);
        return true;
    } catch (const JsonFailure& f) {
        error = f.message;
        return false;
    } catch (const std::exception&) {
        error = "out of memory";
        return false;
    }
}

} // namespace tw3
