// The JSON forms of a profile: import's field errors and limits, key names, and the editable form
// giving back the very bytes it came from.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/profiles/macro_model.h"
#include "tests/profiles/profile_fakes.h"
#include "tools/tw3prof/profile_json.h"

namespace tw3 {
namespace {

// Exercises the three JSON functions of a profile: ImportProfileJson builds a profile file's bytes
// from text or names the field at fault, ExportProfileJson writes the editable form, and
// DumpProfileJson shows the stored fields. Bad texts go through ImportError; good ones are
// compared with a saved file or read back at fixed offsets. The round trip runs save, read, export
// and import in that order, so its yardstick is a file the profile code itself wrote.
std::string ImportError(std::string_view json) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(ImportProfileJson(json, bytes, error)) << json.substr(0, 200);
    return error;
}

// Import requires a bindings array, so an empty one keeps that error out of the macro cases.
std::string Macros(const std::string& items) { return "{\"bindings\": [], \"macros\": [" + items + "]}"; }

std::string Repeated(const std::string& item, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ", " : "") + item;
    return out;
}

TEST(JsonImport, ErrorsNameTheField) {
    // Valid by itself, so 577 copies of it can fail on their number alone.
    const std::string step = "{\"delayMs\": 1, \"keyCode\": 1, \"action\": 0}";
    // An error is the path of the field and then the reason. Some cases rest on key codes: index
    // 30 is 0x1E, the a key, so naming it "b" clashes; key 414 is 0x19E, which folds into the row
    // of 0x01E and so has no binding of its own. The 101 empty macro objects show that the count
    // is checked before their missing names.
    struct {
        std::string json;
        const char* error;
    } cases[] = {
        {"[]", "document: must be an object"},
        {"7", "document: must be an object"},
        {"{}", "bindings: missing"},
        {"{\"bindings\": 5}", "bindings: must be an array"},
        {"{\"bindings\": [1]}", "bindings[0]: must be an object"},
        {"{\"bindings\": [], \"replaced\": [0]}", "replaced: must be a number or a string"},
        {"{\"bindings\": [], \"colour\": 1}", "colour: unknown field"},
        {"{\"bindings\": [], \"bindings\": []}", "bindings: given twice"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": 1, \"index\": 2}]}", "bindings[0].index: given twice"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": 1, \"colour\": 2}]}", "bindings[0].colour: unknown field"},
        {"{\"replaced\": 2, \"bindings\": []}", "replaced: 2 is out of range 0..1"},
        {"{\"replaced\": 1.5, \"bindings\": []}", "replaced: must be a whole number"},
        {"{\"reserved\": \"00\", \"bindings\": []}", "reserved: must be a string of 20 hex digits"},
        {"{\"bindings\": [{\"kind\": 0}]}", "bindings[0].index: missing"},
        {"{\"bindings\": [{\"index\": 2048, \"kind\": 0}]}", "bindings[0].index: 2048 is out of range 0..2047"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"Jump\"}]}",
         "bindings[0].kind: unknown kind (Default, Blocked, RemapKey, RunProgram, PlayMacro, StopMacro, TypeText or a "
         "number)"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": 1}, {\"key\": 1, \"kind\": 2}]}",
         "bindings[1].index: binding 1 given twice"},
        {"{\"bindings\": [{\"index\": 30, \"key\": \"b\", \"kind\": 1}]}",
         "bindings[0].key: is not the key of binding 30"},
        {"{\"bindings\": [{\"key\": \"Hyperspace\", \"kind\": 1}]}",
         "bindings[0].key: \"Hyperspace\" is not a key name"},
        {"{\"bindings\": [{\"key\": 414, \"kind\": 1}]}", "bindings[0].key: key code 414 has no binding of its own"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"RemapKey\", \"keyCode\": 65536}]}",
         "bindings[0].keyCode: 65536 is out of range 0..65535"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"RemapKey\", \"payload\": 30, \"target\": \"b\"}]}",
         "bindings[0].target: names another key than payload 30"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"Blocked\", \"target\": \"b\"}]}",
         "bindings[0].target: only RemapKey has a target key"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"TypeText\"}]}", "bindings[0].text: missing (needed by TypeText)"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"TypeText\", \"text\": \"a\\u0000b\"}]}",
         "bindings[0].text: must not hold a NUL character"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"TypeText\", \"text\": [\"a\", 65536]}]}",
         "bindings[0].text[1]: 65536 is out of range 1..65535"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"TypeText\", \"text\": [true]}]}",
         "bindings[0].text[0]: must be a string or a UTF-16 unit"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"Blocked\", \"text\": \"a\"}]}",
         "bindings[0].text: only RunProgram and TypeText carry a text"},
        {Macros("{\"name\": \"m\", \"macroId\": 101, \"steps\": []}"), "macros[0].macroId: 101 is out of range 1..100"},
        {Macros("{\"name\": \"m\", \"macroId\": 1, \"steps\": []}, {\"name\": \"n\", \"macroId\": 1, \"steps\": []}"),
         "macros[1].macroId: id 1 given twice"},
        {Macros(
             "{\"name\": \"m\", \"macroId\": 1, \"steps\": [{\"delayMs\": 3600001, \"keyCode\": 1, \"action\": 0}]}"),
         "macros[0].steps[0].delayMs: 3600001 is out of range 0..3600000"},
        {Macros(
             "{\"name\": \"m\", \"macroId\": 1, \"steps\": [{\"delayMs\": 1, \"keyCode\": 1, \"action\": \"hold\"}]}"),
         "macros[0].steps[0].action: must be \"press\", \"release\" or a number"},
        {Macros("{\"name\": \"m\", \"macroId\": 1, \"steps\": [{\"delayMs\": 1, \"keyCode\": 30, \"key\": \"b\", "
                "\"action\": 0}]}"),
         "macros[0].steps[0].key: names another key than keyCode 30"},
        {Macros("{\"name\": \"m\", \"macroId\": 1, \"steps\": [{\"delayMs\": 1, \"action\": 0}]}"),
         "macros[0].steps[0].keyCode: missing"},
        {Macros("{\"macroId\": 1, \"steps\": []}"), "macros[0].name: missing"},
        {Macros(Repeated("{}", 101)), "macros: more than 100 macros"},
        {Macros("{\"name\": \"m\", \"macroId\": 1, \"steps\": [" + Repeated(step, 577) + "]}"),
         "macros[0].steps: more than 576 steps"},
    };
    for (const auto& c : cases) EXPECT_EQ(ImportError(c.json), c.error) << c.json.substr(0, 200);

    // Just the start is compared, as more text may follow. Column 15 is the closing brace, counted
    // from 1.
    EXPECT_EQ(ImportError("{\"bindings\": [}").rfind("JSON at line 1, column 15: syntax error", 0), 0u)
        << ImportError("{\"bindings\": [}");
}

TEST(JsonImport, OversizedInputAndLongNamesAreCut) {
    // Past the cap nothing is parsed, however the text goes on.
    std::string huge(kImportTextMax + 1, ' ');
    // The text is one byte over the cap and all spaces, so this message must come from the length
    // and not from the parser.
    EXPECT_EQ(ImportError(huge), "larger than 64 MiB; no profile's form is that large");

    // A member name or a token in a message is cut to a readable length.
    const std::string longName(100000, 'x');
    const std::string unknown = ImportError("{\"bindings\": [], \"" + longName + "\": 1}");
    EXPECT_EQ(unknown, std::string(kQuotedNameMax, 'x') + "...: unknown field");
    EXPECT_LE(ImportError("{\"bindings\": [" + longName + "]}").size(), 200u);
    EXPECT_LE(ImportError("{\"bindings\": [{\"key\": \"" + longName + "\", \"kind\": 1}]}").size(), 120u);
    // Cut on a character boundary: 宏 is three bytes.
    std::string wide;
    for (int i = 0; i < 30; ++i) wide += "宏";
    // 39 bytes are 13 whole characters of the 90-byte name; a cut made by bytes alone could leave
    // part of a character behind.
    EXPECT_EQ(ImportError("{\"bindings\": [], \"" + wide + "\": 1}"), wide.substr(0, 39) + "...: unknown field");
}

TEST(JsonKeys, NamesAndCodes) {
    struct {
        KeyCode code;
        std::optional<std::string> name;
    } cases[] = {
        {0x01E, "a"},          {0x036, "Right Shift"}, {0x171, "Mouse Left Button"}, {0x11C, "Num Enter"},
        {0x1302, "A1"},        {0x2306, "B5"},         {0x19E, std::nullopt}, // folds into the row of 0x01E
        {0x059, std::nullopt}, {kNoKey, std::nullopt},
    };
    // A code that has a name must be given back by it. A code whose name leads to another code
    // can't stand in the table, so 0x136 is checked apart below.
    for (const auto& c : cases) {
        EXPECT_EQ(KeyCodeName(c.code), c.name) << c.code;
        if (c.name) {
            EXPECT_EQ(KeyCodeOfName(*c.name), c.code) << *c.name;
        }
    }
    EXPECT_EQ(KeyCodeName(0x136), "Right Shift");
    EXPECT_EQ(KeyCodeOfName("RIGHT shift"), 0x036) << "a shared name gives the code of the rebind list";
    EXPECT_EQ(KeyCodeOfName("A"), 0x01E);
    EXPECT_EQ(KeyCodeOfName("Unknown key: 059"), std::nullopt);
    EXPECT_EQ(KeyCodeOfName(""), std::nullopt);
}

TEST(JsonForms, ExportThenImportGivesBackTheSameBytes) {
    test::Rig rig;
    rig.files.files[rig.path] = test::DefaultFileBytes();
    resetToDefaultProfile(rig.profile);
    // Quotes, a newline, a control character and characters in and beyond the basic plane try the
    // escaping in both directions.
    setBinding(rig.profile, 3, BindingKind::TypeText, 0, u"ab \"quoted\"\n\x01宏\U0001F600");
    setBinding(rig.profile, 5, BindingKind::RunProgram, 0, u"C:\\Windows\\notepad.exe");
    // A lone surrogate is not valid Unicode text and has no UTF-8 form, so the export writes it as
    // a number: 0xD800 becomes 55296.
    setBinding(rig.profile, 6, BindingKind::RunProgram, 0, std::u16string(1, char16_t(0xD800)));
    // A lone low half, a proper pair and a lone high half: the pair stays text, and the other two
    // become numbers between the strings.
    setBinding(rig.profile, 8, BindingKind::TypeText, 0, u"x\xDC00\xD83D\xDE00\xD800y");
    setBinding(rig.profile, 7, BindingKind::RunProgram, 0, u"");
    setBinding(rig.profile, 0x1E, BindingKind::RemapKey, 0x171, u"");
    setBinding(rig.profile, 0x30, BindingKind::RemapKey, 0x19E, u""); // a target with no name of its own
    setBinding(rig.profile, 257, BindingKind::PlayMacro, 2, u"");
    setBinding(rig.profile, 1000, BindingKind::Blocked, 0, u""); // a layer the system leaves alone
    rig.profile.Block()->bindings[1001].kind = 9;                // a kind beyond the enum
    rig.profile.Block()->bindings[1002] = {2, 0, 0x10000};       // a payload beyond a key code
    // A non-zero reserved byte shows that the form carries these bytes along.
    rig.profile.Block()->header.reserved[3] = 0x77;
    std::vector<MacroRecord> macros = {NewMacroRecord(u"宏-120000000", 2), NewMacroRecord(u"x\xDBFF", 1)};
    for (auto& m : macros) m.isNew = 0;
    // Must match the steps filled in below, as the count decides how many are exported.
    macros[0].eventCount = 3;
    macros[0].steps[0] = {0, 0x1E, 0};
    // The longest delay import accepts, with a code whose name belongs to another: "Right Shift"
    // alone would come back as 0x036, so the form keeps keyCode 310 beside the name.
    macros[0].steps[1] = {3600000, 0x136, 1};
    // The key has no name and the action is neither press nor release, so both are exported as
    // plain numbers.
    macros[0].steps[2] = {1, 0x59, 7};
    macros[1].playMode = 3;
    rig.profile.SetMacros(macros);
    auto ctx = rig.Context();
    ASSERT_EQ(saveActiveProfile(ctx), SaveResult::Written);
    const std::vector<uint8_t> original = rig.files.files.at(rig.path);

    EditingProfile read;
    // Reads the saved file into a second profile, so the export sees what the file holds and
    // nothing that lives in rig.profile alone.
    ASSERT_TRUE(readProfileFile(rig.files, rig.path, read));
    const std::string json = ExportProfileJson(read);
    for (const char* part : {
             "{\"index\": 30, \"key\": \"a\", \"kind\": \"RemapKey\", \"payload\": 369, \"target\": \"Mouse Left "
             "Button\"}",
             "{\"index\": 48, \"key\": \"b\", \"kind\": \"RemapKey\", \"payload\": 414}",
             "{\"index\": 257, \"key\": \"A2\", \"kind\": \"PlayMacro\", \"keyCode\": 4867, \"payload\": 2}",
             "{\"index\": 1001, \"kind\": 9}",
             "\"text\": [55296]",
             "\"text\": [\"x\", 56320, \"\U0001F600\", 55296, \"y\"]",
             "\"name\": [\"x\", 56319]",
             "{\"delayMs\": 3600000, \"keyCode\": 310, \"key\": \"Right Shift\", \"action\": \"release\"}",
             "{\"delayMs\": 1, \"keyCode\": 89, \"action\": 7}",
         }) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
    std::vector<uint8_t> rebuilt;
    std::string error;
    ASSERT_TRUE(ImportProfileJson(json, rebuilt, error)) << error;
    EXPECT_EQ(rebuilt, original);

    // The dump shows the stored fields, offsets included, one binding a line.
    const std::string dump = DumpProfileJson(read);
    // Payload 34 is a byte offset into the texts: the text of binding 3 is 16 UTF-16 units, the
    // emoji taking two, plus a terminator, and 17 * 2 = 34.
    EXPECT_NE(dump.find("\n    {\"index\": 5, \"kind\": \"RunProgram\", \"keyCode\": 0, \"payload\": 34, \"text\": "
                        "\"C:\\\\Windows\\\\notepad.exe\"},\n"),
              std::string::npos)
        << dump.substr(0, 3000);
    EXPECT_NE(dump.find("\"macroCount\": 2"), std::string::npos);
}

TEST(JsonForms, ARecordIsReadOnlyAsFarAsItGoes) {
    // A count past the record's 576 steps and a name without its terminator, as a damaged or
    // hand-made file may hold them.
    EditingProfile profile;
    resetToDefaultProfile(profile);
    MacroRecord r = NewMacroRecord(u"", 1);
    r.eventCount = 0xFFFF;
    std::fill(std::begin(r.name), std::end(r.name), u'n');
    profile.SetMacros({r});
    for (const std::string& form : {ExportProfileJson(profile), DumpProfileJson(profile)}) {
        size_t steps = 0;
        // The word delayMs occurs once in a step, so counting it counts the steps written.
        for (size_t at = form.find("delayMs"); at != std::string::npos; at = form.find("delayMs", at + 1)) ++steps;
        EXPECT_EQ(steps, 576u);
        // The quotes on both sides prove exactly 252 characters: with no terminator to find,
        // reading must stop at the end of the name array.
        EXPECT_NE(form.find("\"name\": \"" + std::string(252, 'n') + "\""), std::string::npos);
    }
}

TEST(JsonForms, HandEditedFormBuildsAValidProfile) {
    // Mixes index, key name and key code, and lists binding 2 before binding 1 to show that the
    // texts are laid out by index, not in the order of the form.
    const char* json = R"({
      "bindings": [
        {"index": 2, "kind": "RunProgram", "text": "c"},
        {"key": "a", "kind": "RemapKey", "target": "right SHIFT"},
        {"key": 48, "kind": "Blocked"},
        {"key": "B1", "kind": "PlayMacro", "payload": 7},
        {"index": 1, "kind": "TypeText", "text": ["a", 55296, "b"]}
      ],
      "macros": [{"name": "m", "macroId": 7, "steps": [{"delayMs": 5, "key": "Num Enter", "action": "press"}]}]
    })";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ImportProfileJson(json, bytes, error)) << error;
    MemoryFileSystem fs;
    fs.files[u"f"] = bytes;
    SilentPrompts prompts;
    EXPECT_EQ(validateProfileFile(fs, prompts, u"f"), 1);
    // 16448 is the 64-byte header plus 2048 bindings of 8 bytes, 5120 is one macro record, and 12
    // is the texts: a, 0xD800, b and a terminator take 8 bytes, c and its terminator 4.
    EXPECT_EQ(bytes.size(), 16448u + 5120 + 12);
    // A binding holds its kind at 0, keyCode at 2 and payload at 4, low byte first; binding 1
    // starts at 64 + 8 = 72.
    const auto binding = [&](int index) { return bytes.data() + 64 + 8 * index; };
    EXPECT_EQ(ReadLe32(binding(1) + 4), 0u);
    // The text of binding 2 starts behind the 8 bytes of binding 1's, though the form lists it
    // first.
    EXPECT_EQ(ReadLe32(binding(2) + 4), 8u);
    EXPECT_EQ(ReadLe16(binding(0x1E)), 2);
    EXPECT_EQ(ReadLe32(binding(0x1E) + 4), 0x036u);
    EXPECT_EQ(ReadLe16(binding(0x30)), 1);
    EXPECT_EQ(ReadLe16(binding(261)), 4);
    EXPECT_EQ(ReadLe16(binding(261) + 2), 0) << "the form lists every non-zero field itself";
    EXPECT_EQ(ReadLe16(bytes.data() + 16448 + 508), 7);
    // The steps begin 512 bytes into the macro record; in a step the 4-byte delay comes first,
    // then the key code that the name "Num Enter" stands for.
    EXPECT_EQ(ReadLe16(bytes.data() + 16448 + 512 + 4), 0x11C);
    EXPECT_EQ(ReadLe16(bytes.data() + 16448 + 5120 + 2), 0xD800);
}

} // namespace
} // namespace tw3
