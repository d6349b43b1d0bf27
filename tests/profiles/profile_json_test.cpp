// The JSON forms of a profile: the reader's errors, import's field errors, and the editable form
// giving back the very bytes it came from.
#include <gtest/gtest.h>

#include "client/profiles/macro_model.h"
#include "client/profiles/profile_json.h"
#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

// Drives the JSON reader, the importer and the two exporters, and compares error strings and bytes
// exactly. A syntax error carries a line and a column, while a well-formed text with a wrong field
// is reported by the path of that field. The round trip saves a profile into an in-memory file
// system, reads it back, exports it and imports the result, which must equal the saved file. The
// last test goes the other way, from a hand-written form to the offsets in the binary file.
TEST(Json, ReaderReportsWhereTheTextGoesWrong) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\"a\": 1,}", "line 1 column 9: expected a member name"},
        {"[1, 2\n  3]", "line 2 column 3: expected ',' or ']'"},
        {"{\"a\": 1.5}", "line 1 column 8: only whole numbers are allowed"},
        {"{\"a\": 1, \"a\": 2}", "line 1 column 13: member \"a\" given twice"},
        {"\"abc", "line 1 column 5: string not closed"},
        {"\"\xC3\x28\"", "line 1 column 2: text is not UTF-8"},
        {"\"\xED\xA0\x80\"", "line 1 column 2: text is not UTF-8"}, // an encoded surrogate
        {"[01]", "line 1 column 2: leading zeros are not allowed"},
        {"{} x", "line 1 column 4: text after the end of the document"},
        {"", "line 1 column 1: unexpected end of text"},
    };
    // Columns count from 1 and name the place where reading could not go on. In {"a": 1,} that is
    // the brace, character 9. A repeated name is noticed once it has been read, hence column 13,
    // the colon behind it. The unclosed string has 4 characters and gives column 5, just past its
    // end.
    for (const auto& c : cases) {
        JsonValue v;
        std::string error;
        EXPECT_FALSE(ParseJson(c.text, v, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    JsonValue v;
    std::string error;
    // The escapes D83D and DE00 form a pair and become one code point, U+1F600. The DC00 after
    // them has no partner, yet the reader keeps it as a single unit instead of refusing the text,
    // because profile texts may hold such units.
    ASSERT_TRUE(
        ParseJson("{\"s\": \"\\u5B8F\\uD83D\\uDE00\\uDC00\xE5\xAE\x8F\", \"n\": -12, \"b\": [true, null]}", v, error));
    EXPECT_EQ(v.members[0].second.text, u"宏\U0001F600\xDC00宏");
    EXPECT_EQ(v.members[1].second.number, -12);
    // Quoting writes ordinary characters as plain UTF-8 and falls back to an escape for the
    // unpaired DC00, which has no valid UTF-8 form. The reader would refuse it as raw bytes.
    EXPECT_EQ(JsonQuote(v.members[0].second.text), "\"宏\U0001F600\\uDC00宏\"");
    EXPECT_EQ(JsonQuote(u"a\"\\\n\x01"), "\"a\\\"\\\\\\n\\u0001\"");
}

TEST(Json, ImportErrorsNameTheField) {
    struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"[]", "document: must be an object"},
        {"{}", "bindings: missing"},
        {"{\"bindings\": [], \"colour\": 1}", "colour: unknown field"},
        {"{\"replaced\": 2, \"bindings\": []}", "replaced: 2 is out of range 0..1"},
        {"{\"reserved\": \"00\", \"bindings\": []}", "reserved: must be a string of 20 hex digits"},
        {"{\"bindings\": [{\"index\": 2048, \"kind\": 0}]}", "bindings[0].index: 2048 is out of range 0..2047"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"Jump\"}]}",
         "bindings[0].kind: unknown kind (Default, Blocked, RemapKey, RunProgram, PlayMacro, StopMacro, TypeText or a "
         "number)"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": 1}, {\"index\": 1, \"kind\": 2}]}",
         "bindings[1].index: binding 1 given twice"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"RemapKey\", \"keyCode\": 65536}]}",
         "bindings[0].keyCode: 65536 is out of range 0..65535"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"TypeText\"}]}", "bindings[0].text: missing (needed by TypeText)"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"TypeText\", \"text\": \"a\\u0000b\"}]}",
         "bindings[0].text: must not hold a NUL character"},
        {"{\"bindings\": [{\"index\": 1, \"kind\": \"Blocked\", \"text\": \"a\"}]}",
         "bindings[0].text: only RunProgram and TypeText carry a text"},
        {"{\"bindings\": [], \"macros\": [{\"name\": \"m\", \"macroId\": 101, \"steps\": []}]}",
         "macros[0].macroId: 101 is out of range 1..100"},
        {"{\"bindings\": [], \"macros\": [{\"name\": \"m\", \"macroId\": 1, \"steps\": []}, {\"name\": \"n\", "
         "\"macroId\": 1, \"steps\": []}]}",
         "macros[1].macroId: id 1 given twice"},
        {"{\"bindings\": [], \"macros\": [{\"name\": \"m\", \"macroId\": 1, \"steps\": [{\"delayMs\": 3600001, "
         "\"keyCode\": 1, \"action\": 0}]}]}",
         "macros[0].steps[0].delayMs: 3600001 is out of range 0..3600000"},
        {"{\"bindings\": [], \"macros\": [{\"name\": \"m\", \"macroId\": 1, \"steps\": [{\"delayMs\": 1, \"keyCode\": "
         "1, \"action\": \"hold\"}]}]}",
         "macros[0].steps[0].action: must be \"press\", \"release\" or a number"},
        {"{\"bindings\": [], \"macros\": [{\"macroId\": 1, \"steps\": []}]}", "macros[0].name: missing"},
        {"{\"bindings\": [}", "JSON line 1 column 15: expected a value"},
    };
    // The path counts array elements from 0, so the second binding is bindings[1]. The range cases
    // sit one past the upper limit, such as index 2048 for 0..2047 and macroId 101 for 1..100. A
    // syntax error has no field to name and passes on the reader's position behind the word JSON.
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(ImportProfileJson(c.json, bytes, error)) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
}

TEST(Json, ExportThenImportGivesBackTheSameBytes) {
    test::Rig rig;
    rig.files.files[rig.path] = test::DefaultFileBytes();
    resetToDefaultProfile(rig.profile);
    // This text takes 15 UTF-16 units, the last character counting as two, plus a terminator: 32
    // bytes. The text of binding 5 follows it in the file, which is where the payload 32 in the
    // dump below comes from.
    setBinding(rig.profile, 3, BindingKind::TypeText, 0, u"ab \"quoted\"\n宏\U0001F600");
    setBinding(rig.profile, 5, BindingKind::RunProgram, 0, u"C:\\Windows\\notepad.exe");
    // An unpaired high surrogate can be stored in the file but not written as UTF-8, so it
    // survives the JSON form only as an escape.
    setBinding(rig.profile, 6, BindingKind::RunProgram, 0, std::u16string(1, char16_t(0xD800)));
    // An empty text is still a text and must come back as one, not as a missing field.
    setBinding(rig.profile, 7, BindingKind::RunProgram, 0, u"");
    setBinding(rig.profile, 0x1E, BindingKind::RemapKey, 0x171, u"");
    setBinding(rig.profile, 257, BindingKind::PlayMacro, 2, u"");
    setBinding(rig.profile, 1000, BindingKind::Blocked, 0, u""); // a layer the system leaves alone
    rig.profile.Block()->bindings[1001].kind = 9;                // a kind beyond the enum
    rig.profile.Block()->header.reserved[3] = 0x77;
    std::vector<MacroRecord> macros = {NewMacroRecord(u"宏-120000000", 2), NewMacroRecord(u"x", 1)};
    for (auto& m : macros) m.isNew = 0;
    macros[0].eventCount = 3;
    // The delays touch both ends of the accepted range, 0 and 3600000. Three different actions
    // meet only two names, press and release, so at least one of them has to travel as a number to
    // come back unchanged.
    macros[0].steps[0] = {0, 0x1E, 0};
    macros[0].steps[1] = {3600000, 0x1E, 1};
    macros[0].steps[2] = {1, 0x137, 7};
    macros[1].playMode = 3;
    rig.profile.SetMacros(macros);
    auto ctx = rig.Context();
    ASSERT_EQ(saveActiveProfile(ctx), SaveResult::Written);
    const std::vector<uint8_t> original = rig.files.files.at(rig.path);

    // The export starts from a second profile read from the file, so nothing that lives only in
    // the edited profile can help the comparison.
    EditingProfile read;
    ASSERT_TRUE(readProfileFile(rig.files, rig.path, read));
    const std::string json = ExportProfileJson(read);
    // Equal bytes alone would not show which form was used, so the number for the unnamed kind,
    // the action name and the surrogate escape are looked for in the text itself.
    EXPECT_NE(json.find("\"kind\": 9"), std::string::npos);
    EXPECT_NE(json.find("\"action\": \"release\""), std::string::npos);
    EXPECT_NE(json.find("\\uD800"), std::string::npos);
    std::vector<uint8_t> rebuilt;
    std::string error;
    ASSERT_TRUE(ImportProfileJson(json, rebuilt, error)) << error;
    // The comparison takes in the header, the reserved byte set above, the text offsets and the
    // macro records, so the importer has to lay out the file just as saving does.
    EXPECT_EQ(rebuilt, original);

    // The dump shows the stored fields, offsets included.
    const std::string dump = DumpProfileJson(read);
    EXPECT_NE(dump.find("{\"index\": 5, \"kind\": \"RunProgram\", \"keyCode\": 0, \"payload\": 32, \"text\": "
                        "\"C:\\\\Windows\\\\notepad.exe\"}"),
              std::string::npos)
        << dump.substr(0, 2000);
    EXPECT_NE(dump.find("\"macroCount\": 2"), std::string::npos);
    JsonValue parsed;
    // The dump is for reading, but it must still be JSON that the same reader accepts.
    EXPECT_TRUE(ParseJson(dump, parsed, error)) << error;
}

TEST(Json, HandEditedFormBuildsAValidProfile) {
    const char* json = R"({
      "bindings": [
        {"index": 2, "kind": "RunProgram", "text": "c"},
        {"index": 1, "kind": "TypeText", "text": "ab"}
      ],
      "macros": [{"name": "m", "macroId": 7, "steps": [{"delayMs": 5, "keyCode": 30, "action": "press"}]}]
    })";
    std::vector<uint8_t> bytes;
    std::string error;
    // The bindings stand in the order 2, 1 on purpose, and the optional replaced and reserved
    // fields are left out.
    ASSERT_TRUE(ImportProfileJson(json, bytes, error)) << error;
    MemoryFileSystem fs;
    fs.files[u"f"] = bytes;
    SilentPrompts prompts;
    EXPECT_EQ(validateProfileFile(fs, prompts, u"f"), 1);
    // 16448 bytes of header and bindings, one macro record of 5120, then the texts: "ab" takes 6
    // bytes and "c" takes 4, terminators included.
    EXPECT_EQ(bytes.size(), 16448u + 5120 + 10);
    // The bindings start at byte 64, 8 bytes each, with the payload 4 bytes in. Texts are laid out
    // by binding index and not by their order in the JSON, so binding 1 gets offset 0 and binding
    // 2 starts at 6, behind "ab".
    EXPECT_EQ(ReadLe32(bytes.data() + 64 + 8 * 1 + 4), 0u);
    EXPECT_EQ(ReadLe32(bytes.data() + 64 + 8 * 2 + 4), 6u);
    EXPECT_EQ(ReadLe16(bytes.data() + 16448 + 508), 7);
    // A default profile has a key code at binding 256. Zero here shows that the importer starts
    // from empty bindings and does not fill in defaults the form leaves out.
    EXPECT_EQ(ReadLe16(bytes.data() + 64 + 8 * 256 + 2), 0) << "the form lists every non-zero binding itself";
}

} // namespace
} // namespace tw3
