#include "tools/tw3prof/profile_json.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "client/profiles/macro_model.h"
#include "client/profiles/profile_store.h"
#include "common/utf16.h"
#include "keycodes/key_tables.h"

namespace tw3 {

using Json = nlohmann::json;                // what an import reads: members looked up by name
using OrderedJson = nlohmann::ordered_json; // what the forms write: members in a reader's order

// --- Names -------------------------------------------------------------------------------------------

const char* BindingKindName(uint16_t kind) noexcept {
    static constexpr const char* kNames[] = {"Default",   "Blocked",   "RemapKey", "RunProgram",
                                             "PlayMacro", "StopMacro", "TypeText"};
    return kind < 7 ? kNames[kind] : nullptr;
}

namespace {

constexpr int kMacroKeySlotEnd = kMacroKeySlotFirst + kMacroKeySlotCount;

std::optional<int> MacroKeySlotOf(KeyCode code) {
    for (int slot = kMacroKeySlotFirst; slot < kMacroKeySlotEnd; ++slot) {
        if (MacroKeySlotCode(slot) == code) return slot;
    }
    return std::nullopt;
}

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

// Every named code once, in code order: 256 table rows and the ten macro keys.
const std::vector<std::pair<KeyCode, std::string>>& NamedCodes() {
    static const auto names = [] {
        std::vector<std::pair<KeyCode, std::string>> all;
        for (int slot = 0; slot < 256; ++slot) {
            const KeyCode code = CodeOfSlot(static_cast<KeySlot>(slot));
            if (auto name = KeyCodeName(code)) all.emplace_back(code, std::move(*name));
        }
        for (int slot = kMacroKeySlotFirst; slot < kMacroKeySlotEnd; ++slot)
            all.emplace_back(MacroKeySlotCode(slot), *KeyCodeName(MacroKeySlotCode(slot)));
        return all;
    }();
    return names;
}

} // namespace

std::optional<std::string> KeyCodeName(KeyCode code) {
    if (const auto slot = MacroKeySlotOf(code)) {
        const int i = *slot - kMacroKeySlotFirst;
        return std::string(1, i < kMacroKeysPerBank ? 'A' : 'B') + std::to_string(i % kMacroKeysPerBank + 1);
    }
    // A code that folds into another code's row would be shown with that key's name.
    if (code == kNoKey || CodeOfSlot(SlotOfCode(code)) != code) return std::nullopt;
    const KeyIdentityRow& row = InjectionKeyRow(code);
    if (row.name == nullptr || row.name[0] == 0) return std::nullopt;
    return Utf16ToUtf8(DisplayName(code, 0));
}

std::optional<KeyCode> KeyCodeOfName(std::string_view name) {
    for (const auto& [code, known] : NamedCodes()) {
        if (SameName(known, name)) return code;
    }
    return std::nullopt;
}

namespace {

// --- Texts ---------------------------------------------------------------------------------------------

bool IsLoneSurrogate(std::u16string_view text, size_t i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) return !(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF);
    if (u >= 0xDC00 && u <= 0xDFFF) return !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
    return false;
}

// A string, or, when a lone surrogate has no UTF-8 form, an array of UTF-8 pieces and lone units.
OrderedJson TextValue(std::u16string_view text) {
    OrderedJson pieces = OrderedJson::array();
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsLoneSurrogate(text, i)) continue;
        if (i > runStart) pieces.push_back(Utf16ToUtf8(text.substr(runStart, i - runStart)));
        pieces.push_back(static_cast<unsigned>(text[i]));
        runStart = i + 1;
    }
    if (pieces.empty()) return Utf16ToUtf8(text);
    if (runStart < text.size()) pieces.push_back(Utf16ToUtf8(text.substr(runStart)));
    return pieces;
}

// At most `max` bytes of a UTF-8 text, cut on a character boundary, with "..." when cut.
std::string Shortened(std::string_view text, size_t max = kQuotedNameMax) {
    if (text.size() <= max) return std::string(text);
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

std::string Hex(const uint8_t* p, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// --- Layout of the printed forms -----------------------------------------------------------------------
// The document's members one per line; every other object on one line; an array of objects one
// item per line; an array of plain values on one line. A binding, a step or a header reads as
// one line.

bool IsContainer(const OrderedJson& v) { return v.is_object() || v.is_array(); }

void Print(std::string& out, const OrderedJson& v, int indent);

void PrintScalar(std::string& out, const OrderedJson& v) {
    out += v.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
}

void PrintArray(std::string& out, const OrderedJson& v, int indent) {
    bool flat = true;
    for (const auto& item : v) flat = flat && !IsContainer(item);
    out += '[';
    bool first = true;
    for (const auto& item : v) {
        if (flat) {
            if (!first) out += ", ";
        } else {
            out += first ? "\n" : ",\n";
            out.append(static_cast<size_t>(indent + 2), ' ');
        }
        first = false;
        Print(out, item, indent + 2);
    }
    if (!flat && !v.empty()) {
        out += '\n';
        out.append(static_cast<size_t>(indent), ' ');
    }
    out += ']';
}

void PrintMember(std::string& out, const std::string& key, const OrderedJson& value, int indent) {
    PrintScalar(out, OrderedJson(key));
    out += ": ";
    Print(out, value, indent);
}

void Print(std::string& out, const OrderedJson& v, int indent) {
    if (v.is_array()) return PrintArray(out, v, indent);
    if (!v.is_object()) return PrintScalar(out, v);
    out += '{';
    bool first = true;
    for (const auto& [key, value] : v.items()) {
        if (!first) out += ", ";
        first = false;
        PrintMember(out, key, value, indent);
    }
    out += '}';
}

std::string PrintDocument(const OrderedJson& doc) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : doc.items()) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        PrintMember(out, key, value, 2);
    }
    out += "\n}\n";
    return out;
}

OrderedJson KindValue(uint16_t kind) {
    const char* name = BindingKindName(kind);
    return name ? OrderedJson(name) : OrderedJson(kind);
}

bool AllZero(const KeyBinding& b) { return b.kind == 0 && b.keyCode == 0 && b.payload == 0; }

// The key of a binding index: layer 0's table rows and macro keys have one.
std::optional<KeyCode> KeyOfIndex(int index) {
    if (index < kKeyboardSlots) return CodeOfSlot(static_cast<KeySlot>(index));
    if (index >= kMacroKeySlotFirst && index < kMacroKeySlotEnd) return MacroKeySlotCode(index);
    return std::nullopt;
}

std::optional<int> IndexOfKey(KeyCode code) {
    if (const auto slot = MacroKeySlotOf(code)) return *slot;
    if (CodeOfSlot(SlotOfCode(code)) != code) return std::nullopt;
    return SlotOfCode(code);
}

void NameKey(OrderedJson& into, const char* member, std::optional<KeyCode> code) {
    if (!code) return;
    if (auto name = KeyCodeName(*code)) into[member] = std::move(*name);
}

} // namespace

// --- The forms -----------------------------------------------------------------------------------------

std::string DumpProfileJson(const EditingProfile& profile) {
    const ProfileBlock& block = *profile.Block();
    const ProfileHeader& h = block.header;
    const KeyTableHeader& k = block.keyTable;
    OrderedJson doc;
    doc["header"] = {{"magic", std::string{static_cast<char>(h.magic[0]), static_cast<char>(h.magic[1])}},
                     {"headerSize", h.headerSize},
                     {"three", h.three},
                     {"version", h.version},
                     {"totalSize", h.totalSize},
                     {"bindingCount", h.bindingCount},
                     {"macroCount", h.macroCount},
                     {"textBytes", h.textBytes},
                     {"reserved", Hex(h.reserved, sizeof h.reserved)},
                     {"replaced", h.replaced},
                     {"checksum", h.checksum}};
    doc["keyTable"] = {{"tag", k.tag},
                       {"headerSize", k.headerSize},
                       {"tableSize", k.tableSize},
                       {"layers", k.layers},
                       {"perLayer", k.perLayer},
                       {"reserved", Hex(k.reserved, sizeof k.reserved)},
                       {"ids", {k.ids[0], k.ids[1], k.ids[2], k.ids[3]}},
                       {"zeros", {k.zeros[0], k.zeros[1], k.zeros[2], k.zeros[3]}}};
    doc["textBytesRead"] = profile.TextBytes();
    OrderedJson& bindings = doc["bindings"] = OrderedJson::array();
    for (int i = 0; i < kBindingCount; ++i) {
        const KeyBinding& b = block.bindings[i];
        if (AllZero(b)) continue;
        OrderedJson item = {{"index", i}, {"kind", KindValue(b.kind)}, {"keyCode", b.keyCode}, {"payload", b.payload}};
        if (profile.Text(i).filled) item["text"] = TextValue(profile.Text(i).text);
        bindings.push_back(std::move(item));
    }
    OrderedJson& macros = doc["macros"] = OrderedJson::array();
    for (const MacroRecord& r : profile.Macros()) {
        OrderedJson steps = OrderedJson::array();
        for (const MacroEvent& e : UsedSteps(r))
            steps.push_back({{"delayMs", e.delayMs}, {"keyCode", e.keyCode}, {"action", e.action}});
        macros.push_back({{"name", TextValue(MacroName(r))},
                          {"isNew", r.isNew},
                          {"playMode", r.playMode},
                          {"macroId", r.macroId},
                          {"eventCount", r.eventCount},
                          {"steps", std::move(steps)}});
    }
    return PrintDocument(doc);
}

std::string ExportProfileJson(const EditingProfile& profile) {
    const ProfileBlock& block = *profile.Block();
    OrderedJson doc;
    doc["replaced"] = block.header.replaced;
    doc["reserved"] = Hex(block.header.reserved, sizeof block.header.reserved);
    const KeyTableHeader standard = DefaultKeyTableHeader();
    if (std::memcmp(&standard, &block.keyTable, sizeof standard) != 0) {
        uint8_t raw[sizeof(KeyTableHeader)];
        std::memcpy(raw, &block.keyTable, sizeof raw);
        doc["keyTable"] = Hex(raw, sizeof raw);
    }
    OrderedJson& bindings = doc["bindings"] = OrderedJson::array();
    for (int i = 0; i < kBindingCount; ++i) {
        const KeyBinding& b = block.bindings[i];
        if (AllZero(b)) continue;
        OrderedJson item = {{"index", i}};
        NameKey(item, "key", KeyOfIndex(i));
        item["kind"] = KindValue(b.kind);
        if (b.keyCode != 0) item["keyCode"] = b.keyCode;
        // A text's place in the pool follows from the layout; only other payloads are kept.
        if (IsTextKind(b.kind)) {
            item["text"] = TextValue(profile.Text(i).text);
        } else if (b.payload != 0) {
            item["payload"] = b.payload;
            if (b.kind == static_cast<uint16_t>(BindingKind::RemapKey) && b.payload <= 0xFFFF)
                NameKey(item, "target", static_cast<KeyCode>(b.payload));
        }
        bindings.push_back(std::move(item));
    }
    OrderedJson& macros = doc["macros"] = OrderedJson::array();
    for (const MacroRecord& r : profile.Macros()) {
        OrderedJson macro = {{"name", TextValue(MacroName(r))}, {"macroId", r.macroId}};
        if (r.playMode != 0) macro["playMode"] = r.playMode;
        if (r.isNew != 0) macro["isNew"] = r.isNew;
        OrderedJson steps = OrderedJson::array();
        for (const MacroEvent& e : UsedSteps(r)) {
            OrderedJson step = {{"delayMs", e.delayMs}, {"keyCode", e.keyCode}};
            NameKey(step, "key", e.keyCode);
            step["action"] = e.action == 0   ? OrderedJson("press")
                             : e.action == 1 ? OrderedJson("release")
                                             : OrderedJson(uint16_t{e.action});
            steps.push_back(std::move(step));
        }
        macro["steps"] = std::move(steps);
        macros.push_back(std::move(macro));
    }
    return PrintDocument(doc);
}

// --- Import -------------------------------------------------------------------------------------------

namespace {

struct ImportFailure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& field, const std::string& what) { throw ImportFailure{field + ": " + what}; }

// The shape of the editable form, checked while the text is parsed, so that an unknown member,
// a member given twice or an array longer than a profile can hold is refused when it is met and
// never held in memory.
enum class Shape { Root, Bindings, Binding, Macros, Macro, Steps, Step, Text, Value };

struct MemberShape {
    const char* name;
    Shape shape;
};
struct ShapeRule {
    bool object;                      // else an array
    std::vector<MemberShape> members; // of an object; at most 32
    Shape items = Shape::Value;       // of an array
    size_t maxItems = 0;              // of an array; 0: no bound but the size of the text
    const char* tooMany = "";         // "more than N ..."
};

const ShapeRule& RuleOf(Shape shape) {
    static const ShapeRule kRules[] = {
        // Root
        {true,
         {{"replaced", Shape::Value},
          {"reserved", Shape::Value},
          {"keyTable", Shape::Value},
          {"bindings", Shape::Bindings},
          {"macros", Shape::Macros}}},
        // Bindings
        {false, {}, Shape::Binding, kBindingCount, "more than 2048 bindings"},
        // Binding
        {true,
         {{"index", Shape::Value},
          {"key", Shape::Value},
          {"kind", Shape::Value},
          {"keyCode", Shape::Value},
          {"payload", Shape::Value},
          {"target", Shape::Value},
          {"text", Shape::Text}}},
        // Macros
        {false, {}, Shape::Macro, kMacroCountMax, "more than 100 macros"},
        // Macro
        {true,
         {{"name", Shape::Text},
          {"macroId", Shape::Value},
          {"playMode", Shape::Value},
          {"isNew", Shape::Value},
          {"steps", Shape::Steps}}},
        // Steps
        {false, {}, Shape::Step, kMacroStepsMax, "more than 576 steps"},
        // Step
        {true, {{"delayMs", Shape::Value}, {"keyCode", Shape::Value}, {"key", Shape::Value}, {"action", Shape::Value}}},
        // Text
        {false, {}, Shape::Value},
    };
    return kRules[static_cast<size_t>(shape)];
}

const char* ShapeText(Shape shape) {
    switch (shape) {
    case Shape::Root:
    case Shape::Binding:
    case Shape::Macro:
    case Shape::Step: return "must be an object";
    case Shape::Bindings:
    case Shape::Macros:
    case Shape::Steps: return "must be an array";
    case Shape::Text: return "must be a string or an array of strings and UTF-16 units";
    case Shape::Value: break;
    }
    return "must be a number or a string";
}

long long Int(const Json& v, const std::string& field, long long min, long long max);

// Checks the shape while the text is parsed. A member is known by its place in its object's rule,
// so a repeat is one bit test. The pieces of a text array are joined as they come and handed on
// as one binary value, so that no piece is ever held as a JSON value of its own.
class ShapeChecker {
public:
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start: Open(true); break;
        case Json::parse_event_t::array_start: Open(false); break;
        case Json::parse_event_t::object_end: frames_.pop_back(); break;
        case Json::parse_event_t::array_end: Close(parsed); break;
        case Json::parse_event_t::key: Key(parsed.get_ref<const std::string&>()); break;
        case Json::parse_event_t::value: return Value(parsed);
        }
        return true;
    }

private:
    struct Frame {
        Shape shape = Shape::Value;
        size_t items = 0;
        int member = -1;     // the member being read, by its place in the rule
        uint32_t seen = 0;   // the members read so far
        std::u16string text; // of a text array
    };

    std::string Step(const Frame& f) const {
        if (RuleOf(f.shape).object) return RuleOf(f.shape).members[static_cast<size_t>(f.member)].name;
        return "[" + std::to_string(f.items - 1) + "]";
    }
    static void Append(std::string& path, const std::string& step) {
        if (!path.empty() && step[0] != '[') path += '.';
        path += step;
    }
    // The path of the innermost container, or with `inner` of what is being read in it.
    std::string Path(bool inner = false) const {
        std::string path;
        const size_t end = frames_.size() - (inner ? 0 : 1);
        for (size_t i = 0; i < end; ++i) Append(path, Step(frames_[i]));
        return path.empty() ? "document" : path;
    }
    // What the next value is, counted against its array's bound.
    Shape Item() {
        if (frames_.empty()) return Shape::Root;
        Frame& f = frames_.back();
        const ShapeRule& rule = RuleOf(f.shape);
        if (rule.object) return rule.members[static_cast<size_t>(f.member)].shape;
        if (rule.maxItems != 0 && f.items == rule.maxItems) Fail(Path(), rule.tooMany);
        ++f.items;
        return rule.items;
    }
    void Open(bool object) {
        const Shape shape = Item();
        const bool fits = shape != Shape::Value && (shape == Shape::Text ? !object : RuleOf(shape).object == object);
        if (!fits) Fail(frames_.empty() ? "document" : Path(true), ShapeText(shape));
        frames_.emplace_back().shape = shape;
    }
    void Close(Json& parsed) {
        if (frames_.back().shape == Shape::Text) {
            const std::u16string& text = frames_.back().text;
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
            parsed = Json::binary(std::vector<uint8_t>(bytes, bytes + 2 * text.size()));
        }
        frames_.pop_back();
    }
    bool Value(const Json& parsed) {
        const Shape shape = Item();
        if (shape != Shape::Value && shape != Shape::Text)
            Fail(frames_.empty() ? "document" : Path(true), ShapeText(shape));
        Frame& f = frames_.back();
        if (f.shape != Shape::Text) return true;
        if (parsed.is_string()) f.text += Utf8ToUtf16(parsed.get_ref<const std::string&>());
        else if (parsed.is_number_unsigned() && parsed.get<uint64_t>() - 1 < 0xFFFF) f.text += parsed.get<char16_t>();
        else if (parsed.is_number_integer()) Int(parsed, Path(true), 1, 0xFFFF); // reports the range
        else Fail(Path(true), "must be a string or a UTF-16 unit");
        return false;
    }
    void Key(const std::string& name) {
        Frame& f = frames_.back();
        const auto& members = RuleOf(f.shape).members;
        f.member = -1;
        for (size_t m = 0; m < members.size(); ++m) {
            if (name == members[m].name) f.member = static_cast<int>(m);
        }
        if (f.member < 0) {
            std::string path = frames_.size() == 1 ? "" : Path();
            Append(path, Shortened(name));
            Fail(path, "unknown field");
        }
        if (f.seen & (1u << f.member)) Fail(Path(true), "given twice");
        f.seen |= 1u << f.member;
    }

    std::vector<Frame> frames_;
};

std::string At(const std::string& base, size_t i) { return base + "[" + std::to_string(i) + "]"; }

const Json* Member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}
const Json& Required(const Json& object, const char* name, const std::string& at) {
    if (const Json* v = Member(object, name)) return *v;
    Fail(at.empty() ? name : at + "." + name, "missing");
}

long long Int(const Json& v, const std::string& field, long long min, long long max) {
    if (!v.is_number_integer()) Fail(field, "must be a whole number");
    long long n;
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(max))
            Fail(field, Shortened(v.dump()) + " is out of range " + std::to_string(min) + ".." + std::to_string(max));
        n = static_cast<long long>(u);
    } else {
        n = v.get<long long>();
    }
    if (n < min || n > max)
        Fail(field, std::to_string(n) + " is out of range " + std::to_string(min) + ".." + std::to_string(max));
    return n;
}

std::u16string Text(const Json& v, const std::string& field) {
    std::u16string text;
    if (v.is_string()) {
        text = Utf8ToUtf16(v.get_ref<const std::string&>());
    } else if (v.is_binary()) { // the joined pieces of a text array
        const auto& bytes = v.get_binary();
        text.resize(bytes.size() / 2);
        std::memcpy(text.data(), bytes.data(), 2 * text.size());
    } else {
        Fail(field, ShapeText(Shape::Text));
    }
    if (text.find(u'\0') != std::u16string::npos) Fail(field, "must not hold a NUL character");
    return text;
}

uint16_t Kind(const Json& v, const std::string& field) {
    if (v.is_number()) return static_cast<uint16_t>(Int(v, field, 0, 0xFFFF));
    if (v.is_string()) {
        for (uint16_t k = 0; k < 7; ++k) {
            if (v.get_ref<const std::string&>() == BindingKindName(k)) return k;
        }
    }
    Fail(field, "unknown kind (Default, Blocked, RemapKey, RunProgram, PlayMacro, StopMacro, TypeText or a number)");
}

uint16_t Action(const Json& v, const std::string& field) {
    if (v == "press") return 0;
    if (v == "release") return 1;
    if (v.is_number()) return static_cast<uint16_t>(Int(v, field, 0, 0xFFFF));
    Fail(field, "must be \"press\", \"release\" or a number");
}

// A key by its name or its code.
KeyCode Key(const Json& v, const std::string& field) {
    if (v.is_number()) return static_cast<KeyCode>(Int(v, field, 0, 0xFFFF));
    if (!v.is_string()) Fail(field, "must be a key name or a key code");
    const std::string& name = v.get_ref<const std::string&>();
    if (const auto code = KeyCodeOfName(name)) return *code;
    Fail(field, "\"" + Shortened(name) + "\" is not a key name");
}

// Whether a key given beside a code names that code (a name that two codes share fits both).
bool KeyFits(const Json& key, KeyCode code, const std::string& field) {
    if (!key.is_string()) return Key(key, field) == code;
    const auto name = KeyCodeName(code);
    if (!name) Key(key, field); // an unknown name is reported as such
    return name && SameName(*name, key.get_ref<const std::string&>());
}

// A code given by number, by a key (name or code) or both; both must then be the same key.
uint32_t KeyOrCode(const Json* code, const Json* key, const std::string& at, const char* codeName, long long max,
                   const char* keyName = "key") {
    const std::string keyField = at + "." + keyName;
    if (!code) return Key(*key, keyField);
    const long long byCode = Int(*code, at + "." + codeName, 0, max);
    if (key && (byCode > 0xFFFF || !KeyFits(*key, static_cast<KeyCode>(byCode), keyField)))
        Fail(keyField, "names another key than " + std::string(codeName) + " " + std::to_string(byCode));
    return static_cast<uint32_t>(byCode);
}

void HexBytes(const Json& v, const std::string& field, uint8_t* out, size_t n) {
    const std::string digits = "must be a string of " + std::to_string(2 * n) + " hex digits";
    if (!v.is_string() || v.get_ref<const std::string&>().size() != 2 * n) Fail(field, digits);
    const std::string& s = v.get_ref<const std::string&>();
    for (size_t i = 0; i < 2 * n; ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else Fail(field, digits);
        out[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? d << 4 : out[i / 2] | d);
    }
}

void ImportBinding(const Json& b, const std::string& at, EditingProfile& profile, std::vector<bool>& seen) {
    const Json* indexValue = Member(b, "index");
    const Json* keyValue = Member(b, "key");
    if (!indexValue && !keyValue) Fail(at + ".index", "missing");
    int index;
    if (indexValue) {
        index = static_cast<int>(Int(*indexValue, at + ".index", 0, kBindingCount - 1));
        const auto key = KeyOfIndex(index);
        if (keyValue && !(key && KeyFits(*keyValue, *key, at + ".key")))
            Fail(at + ".key", "is not the key of binding " + std::to_string(index));
    } else {
        const KeyCode code = Key(*keyValue, at + ".key");
        const auto byKey = IndexOfKey(code);
        if (!byKey) Fail(at + ".key", "key code " + std::to_string(code) + " has no binding of its own");
        index = *byKey;
    }
    if (seen[static_cast<size_t>(index)]) Fail(at + ".index", "binding " + std::to_string(index) + " given twice");
    seen[static_cast<size_t>(index)] = true;

    KeyBinding& kb = profile.Block()->bindings[index];
    kb.kind = Kind(Required(b, "kind", at), at + ".kind");
    if (const Json* v = Member(b, "keyCode")) kb.keyCode = static_cast<uint16_t>(Int(*v, at + ".keyCode", 0, 0xFFFF));
    const Json* text = Member(b, "text");
    const Json* payload = Member(b, "payload");
    const Json* target = Member(b, "target");
    if (IsTextKind(kb.kind)) {
        if (payload) Fail(at + ".payload", "not used with a text; its place in the pool is computed");
        if (target) Fail(at + ".target", "only RemapKey has a target key");
        if (!text) Fail(at + ".text", "missing (needed by " + std::string(BindingKindName(kb.kind)) + ")");
        profile.SetText(index, Text(*text, at + ".text"));
        return;
    }
    if (text) Fail(at + ".text", "only RunProgram and TypeText carry a text");
    if (target && kb.kind != static_cast<uint16_t>(BindingKind::RemapKey))
        Fail(at + ".target", "only RemapKey has a target key");
    if (payload || target) kb.payload = KeyOrCode(payload, target, at, "payload", 0xFFFFFFFFll, "target");
}

MacroRecord ImportMacro(const Json& v, const std::string& at, std::vector<bool>& ids) {
    const std::u16string name = Text(Required(v, "name", at), at + ".name");
    if (name.size() > kMacroNameUnits - 1) Fail(at + ".name", "longer than 251 UTF-16 units");
    const long long id = Int(Required(v, "macroId", at), at + ".macroId", 1, kMacroCountMax);
    if (ids[static_cast<size_t>(id)]) Fail(at + ".macroId", "id " + std::to_string(id) + " given twice");
    ids[static_cast<size_t>(id)] = true;
    MacroRecord r = NewMacroRecord(name, static_cast<uint16_t>(id));
    r.isNew = 0;
    if (const Json* p = Member(v, "playMode")) r.playMode = static_cast<uint16_t>(Int(*p, at + ".playMode", 0, 0xFFFF));
    if (const Json* p = Member(v, "isNew")) r.isNew = static_cast<uint16_t>(Int(*p, at + ".isNew", 0, 1));
    const Json& steps = Required(v, "steps", at);
    for (size_t s = 0; s < steps.size(); ++s) {
        const std::string st = At(at + ".steps", s);
        const Json& e = steps[s];
        MacroEvent ev{};
        ev.delayMs = static_cast<uint32_t>(Int(Required(e, "delayMs", st), st + ".delayMs", 0, kMacroDelayMax));
        const Json* code = Member(e, "keyCode");
        const Json* key = Member(e, "key");
        if (!code && !key) Fail(st + ".keyCode", "missing");
        ev.keyCode = static_cast<uint16_t>(KeyOrCode(code, key, st, "keyCode", 0xFFFF));
        ev.action = Action(Required(e, "action", st), st + ".action");
        r.steps[s] = ev;
    }
    r.eventCount = static_cast<uint16_t>(steps.size());
    return r;
}

std::vector<uint8_t> Build(const Json& root) {
    EditingProfile profile;
    profile.SetBlock(MakeDefaultBlock(0));
    ProfileBlock& block = *profile.Block();
    std::memset(block.bindings, 0, sizeof block.bindings);

    uint8_t replaced = 0;
    if (const Json* v = Member(root, "replaced")) replaced = static_cast<uint8_t>(Int(*v, "replaced", 0, 1));
    if (const Json* v = Member(root, "reserved"))
        HexBytes(*v, "reserved", block.header.reserved, sizeof block.header.reserved);
    if (const Json* v = Member(root, "keyTable")) {
        uint8_t raw[sizeof(KeyTableHeader)];
        HexBytes(*v, "keyTable", raw, sizeof raw);
        std::memcpy(&block.keyTable, raw, sizeof raw);
    }
    const Json& bindings = Required(root, "bindings", "");
    std::vector<bool> seen(kBindingCount);
    for (size_t i = 0; i < bindings.size(); ++i) ImportBinding(bindings[i], At("bindings", i), profile, seen);

    std::vector<MacroRecord> records;
    if (const Json* macros = Member(root, "macros")) {
        std::vector<bool> ids(kMacroCountMax + 1);
        for (size_t m = 0; m < macros->size(); ++m) records.push_back(ImportMacro((*macros)[m], At("macros", m), ids));
    }
    profile.SetMacros(std::move(records));
    return SerializeProfile(profile, replaced);
}

// nlohmann's message without its prefix, and never longer than a line: it quotes what it read.
std::string ParseErrorText(const Json::parse_error& e) {
    std::string what = e.what();
    const size_t at = what.find("parse error ");
    if (at != std::string::npos) what.erase(0, at + std::strlen("parse error "));
    return Shortened(what, 160);
}

} // namespace

bool ImportProfileJson(std::string_view json, std::vector<uint8_t>& bytes, std::string& error) {
    if (json.size() > kImportTextMax) {
        error = "larger than " + std::to_string(kImportTextMax >> 20) + " MiB; no profile's form is that large";
        return false;
    }
    try {
        const Json root = Json::parse(json.begin(), json.end(), ShapeChecker());
        bytes = Build(root);
        return true;
    } catch (const ImportFailure& f) {
        error = f.message;
    } catch (const Json::parse_error& e) {
        error = "JSON " + ParseErrorText(e);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const Json::exception& e) {
        error = Shortened(e.what(), 160);
    }
    return false;
}

} // namespace tw3
