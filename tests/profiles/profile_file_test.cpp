// The ".tw3" file: default contents, the header checks, the text pool and the reader's handling
// of files that end early or point outside their pool.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/profiles/macro_model.h"
#include "client/profiles/profile_messages.h"
#include "tests/profiles/profile_fakes.h"

namespace tw3 {
namespace {

using test::DefaultFileBytes;
using test::FixChecksum;
using test::PutBinding;

// Pins down the profile file format by comparing bytes laid out by hand with what the profile
// functions write, and by feeding them damaged or shortened files. Everything runs on an in-memory
// file system, so a test can plant a file, validate or read it into an EditingProfile, save it and
// look at the result. The validator judges the header and the reader takes the contents, so both
// are tested on their own. Several tests save what was read and read it again, since a profile
// must survive that round trip unchanged.
TEST(ProfileFile, DefaultFileIsTheBareBlockWithMacroKeyCodes) {
    MemoryFileSystem fs;
    ASSERT_TRUE(writeDefaultProfile(fs, u"d.tw3", 1));
    const std::vector<uint8_t>& b = fs.files.at(u"d.tw3");
    ASSERT_EQ(b.size(), 16448u);
    // Numbers are little-endian: 0x40 0x40 at byte 8 is the total size 16448, and 0x00 0x08 at
    // byte 12 is the binding count 2048.
    const uint8_t head[32] = {'T', 'W', 32, 0, 3, 0, 1, 0, 0x40, 0x40, 0, 0, 0x00, 0x08, 0, 0,
                              0,   0,   0,  0, 0, 0, 0, 0, 0,    0,    0, 0, 0,    0,    1, 0};
    // Leaves out byte 31, which is 0 in head; the checksum is tested on the next line.
    EXPECT_EQ(0, std::memcmp(b.data(), head, 31));
    // 84 + 87 + 32 + 3 + 1 + 64 + 64 + 8 + 1 = 344, and 344 - 256 = 88.
    EXPECT_EQ(b[31], 88) << "the sum of bytes 0-30 modulo 256";
    EXPECT_EQ(0, std::memcmp(b.data() + 32, test::kDefaultKeyTableBytes, 32));
    for (int i = 0; i < kBindingCount; ++i) {
        // Ten bindings carry a fixed key code in two runs of five: binding 258 has 0x1304 and
        // binding 263 has 0x2304. The others have 0.
        const uint16_t expected = i >= 256 && i < 261   ? 0x1302 + (i - 256)
                                  : i >= 261 && i < 266 ? 0x2302 + (i - 261)
                                                        : 0;
        ASSERT_EQ(ReadLe16(b.data() + 64 + 8 * i + 2), expected) << i;
        ASSERT_EQ(ReadLe16(b.data() + 64 + 8 * i), 0) << i;
        ASSERT_EQ(ReadLe32(b.data() + 64 + 8 * i + 4), 0u) << i;
    }
    test::FakePrompts prompts;
    EXPECT_EQ(validateProfileFile(fs, prompts, u"d.tw3"), kProfileValid);
    EXPECT_TRUE(fs.files.size() == 1) << "no temporary file left behind";
}

// One way to damage a default header and the reason the validator must give for it. With
// fixChecksum set the checksum is made right again after the damage, so the field's own check has
// to find it. The lambdas in the table capture nothing, which lets them turn into plain function
// pointers.
struct HeaderCase {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    bool fixChecksum;
    ProfileCheck expected;
};

// The cases without a repaired checksum show the order and reach of the checks. Setting byte 5
// makes the 16-bit field at byte 4 read 259, and BadThree is reported although the checksum is
// wrong as well, so fields are checked first. A changed reserved byte is noticed through the
// checksum alone. Byte 40 lies in the key table, outside the sum, and changing it leaves the file
// valid.
const HeaderCase kHeaderCases[] = {
    {"magic", [](auto& b) { b[1] = 'X'; }, true, ProfileCheck::BadMagic},
    {"headerSize", [](auto& b) { b[2] = 33; }, true, ProfileCheck::BadHeaderSize},
    {"three", [](auto& b) { b[4] = 2; }, true, ProfileCheck::BadThree},
    {"version", [](auto& b) { b[6] = 2; }, true, ProfileCheck::BadVersion},
    {"totalTooSmall", [](auto& b) { WriteLe32(b.data() + 8, 100); }, true, ProfileCheck::TotalTooSmall},
    {"bindingCount", [](auto& b) { WriteLe16(b.data() + 12, 2047); }, true, ProfileCheck::BadBindingCount},
    {"macroCount101",
     [](auto& b) {
         // The total is raised to match 101 macros, so the file agrees with itself and the limit
         // of 100 is what must refuse it.
         WriteLe16(b.data() + 14, 101);
         WriteLe32(b.data() + 8, 16448 + 101 * 5120);
     },
     true, ProfileCheck::TooManyMacros},
    {"replaced2", [](auto& b) { b[30] = 2; }, true, ProfileCheck::BadReplacedFlag},
    {"totalMismatch", [](auto& b) { WriteLe32(b.data() + 16, 4); }, true, ProfileCheck::TotalMismatch},
    // textBytes near 4 GiB must not wrap the sum round to the stated total.
    {"totalWraps",
     [](auto& b) {
         // In 32 bits 16448 + 5120 + (2^32 - 5120) comes back to 16448, exactly the stated total.
         // The sum has to be formed in a wider type for the mismatch to be seen.
         WriteLe16(b.data() + 14, 1);
         WriteLe32(b.data() + 16, 0u - 5120u);
         WriteLe32(b.data() + 8, 16448);
     },
     true, ProfileCheck::TotalMismatch},
    {"byte5NoChecksum", [](auto& b) { b[5] = 1; }, false, ProfileCheck::BadThree},
    {"reservedNoChecksum", [](auto& b) { b[22] = 9; }, false, ProfileCheck::BadChecksum},
    {"checksum", [](auto& b) { b[31] ^= 1; }, false, ProfileCheck::BadChecksum},
    {"keyTableIgnored", [](auto& b) { b[40] = 99; }, false, ProfileCheck::Valid},
};

class HeaderChecks : public testing::TestWithParam<HeaderCase> {};

// The checksum is repaired after the damage, because it has to cover the damaged bytes. A refused
// header gives result 0 and one message with the path; a valid one gives 1 and no message.
TEST_P(HeaderChecks, DamageIsFoundAndNamedWithThePath) {
    std::vector<uint8_t> b = DefaultFileBytes();
    GetParam().damage(b);
    if (GetParam().fixChecksum) FixChecksum(b);
    MemoryFileSystem fs;
    fs.files[u"C:\\x.tw3"] = b;
    test::FakePrompts prompts;
    ProfileCheck why{};
    const int r = validateProfileFile(fs, prompts, u"C:\\x.tw3", &why);
    EXPECT_EQ(why, GetParam().expected);
    if (GetParam().expected == ProfileCheck::Valid) {
        EXPECT_EQ(r, 1);
        EXPECT_TRUE(prompts.messages.empty());
    } else {
        EXPECT_EQ(r, 0);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0], u"文件格式错误，恢复为默认值: \n  C:\\x.tw3");
    }
}

// The case name becomes part of the test name, so names in the table must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Profile, HeaderChecks, testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Result 0 covers both a file too small for the block and one that does not exist, but only the
// missing one is reported to the user. A file that cannot be opened for update gives -2, also
// without a message.
TEST(ProfileFile, ValidatorResultsBeyondTheHeader) {
    MemoryFileSystem fs;
    test::FakePrompts prompts;
    fs.files[u"small"] = std::vector<uint8_t>(100, 0);
    fs.files[u"ro"] = DefaultFileBytes();
    fs.readOnly.insert(u"ro");
    std::vector<uint8_t> longer = DefaultFileBytes();
    longer.resize(20000, 0xEE); // the real size is not compared with the total
    fs.files[u"longer"] = longer;

    EXPECT_EQ(validateProfileFile(fs, prompts, u"small"), 0);
    EXPECT_EQ(validateProfileFile(fs, prompts, u"ro"), -2);
    EXPECT_EQ(validateProfileFile(fs, prompts, u"longer"), 1);
    // Checked before the missing file is tried, because that call adds the one message expected
    // here.
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(validateProfileFile(fs, prompts, u"absent"), 0);
    EXPECT_EQ(prompts.messages, std::vector<std::u16string>{msg::kProfileMissing});
}

TEST(ProfileFile, TextsArePackedInBindingOrderOnSave) {
    test::Rig rig;
    rig.files.files[rig.path] = DefaultFileBytes();
    resetToDefaultProfile(rig.profile);
    ASSERT_TRUE(setBinding(rig.profile, 5, BindingKind::RunProgram, 77, u"c"));
    // Set after binding 5 although it has the lower index, so offsets given out in the order of
    // the edits would come out wrong.
    ASSERT_TRUE(setBinding(rig.profile, 3, BindingKind::TypeText, 0, u"ab"));
    ASSERT_TRUE(setBinding(rig.profile, 9, BindingKind::RunProgram, 0, u""));
    auto ctx = rig.Context();
    ASSERT_EQ(saveActiveProfile(ctx), SaveResult::Written);

    const std::vector<uint8_t>& b = rig.files.files.at(rig.path);
    // The pool holds UTF-16 texts, each with a two-byte terminator: "ab" takes 6 bytes, "c" takes
    // 4 and the empty text takes 2, together 12. The offsets are therefore 0, 6 and 10. The 77
    // passed for binding 5 does not reach the file; its payload is the offset 6.
    ASSERT_EQ(b.size(), 16448u + 12);
    EXPECT_EQ(ReadLe32(b.data() + 8), 16460u);
    EXPECT_EQ(ReadLe32(b.data() + 16), 12u);
    EXPECT_EQ(ReadLe32(b.data() + 64 + 8 * 3 + 4), 0u);
    EXPECT_EQ(ReadLe32(b.data() + 64 + 8 * 5 + 4), 6u);
    EXPECT_EQ(ReadLe32(b.data() + 64 + 8 * 9 + 4), 10u);
    const uint8_t pool[12] = {'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(b.data() + 16448, pool, sizeof pool));
    EXPECT_EQ(b[30], 0);
    EXPECT_EQ(validateProfileFile(rig.files, rig.prompts, rig.path), 1);
}

// Whole files as they must lie on the disk, laid out byte by byte here rather than through the
// records, so that a wrong offset, size or checksum in the writer cannot hide in both.
struct GoldenText {
    int index;
    uint16_t kind;
    std::u16string text;
};

// Lays out the header, key table and bindings in 16448 bytes, then macros of 5120 bytes each, then
// the text pool. The pool is collected first because the header states its size. Offsets are given
// out in the order of texts, so the caller must list them by rising binding index.
std::vector<uint8_t> GoldenFile(uint8_t replaced, const std::vector<GoldenText>& texts, int macros) {
    std::vector<uint8_t> pool;
    std::vector<uint8_t> out(16448, 0);
    for (const GoldenText& t : texts) {
        uint8_t* b = out.data() + 64 + 8 * t.index;
        WriteLe16(b, t.kind);
        WriteLe32(b + 4, static_cast<uint32_t>(pool.size()));
        for (char16_t c : t.text) {
            // Low byte first, so U+4E2D is stored as 2D 4E.
            pool.push_back(static_cast<uint8_t>(c));
            pool.push_back(static_cast<uint8_t>(c >> 8));
        }
        pool.push_back(0);
        pool.push_back(0);
    }
    // With 100 macros and a pool of 1044 bytes this is 16448 + 512000 + 1044 = 529492.
    const uint32_t total = 16448 + 5120 * macros + static_cast<uint32_t>(pool.size());
    const uint8_t head[20] = {'T',
                              'W',
                              32,
                              0,
                              3,
                              0,
                              1,
                              0,
                              static_cast<uint8_t>(total),
                              static_cast<uint8_t>(total >> 8),
                              static_cast<uint8_t>(total >> 16),
                              static_cast<uint8_t>(total >> 24),
                              0x00,
                              0x08,
                              static_cast<uint8_t>(macros),
                              0,
                              static_cast<uint8_t>(pool.size()),
                              static_cast<uint8_t>(pool.size() >> 8),
                              static_cast<uint8_t>(pool.size() >> 16),
                              static_cast<uint8_t>(pool.size() >> 24)};
    std::memcpy(out.data(), head, sizeof head);
    out[30] = replaced;
    // Must come after the head and byte 30 are in place, since the sum covers them. The key table
    // can follow, as it starts at byte 32.
    test::FixChecksum(out);
    std::memcpy(out.data() + 32, test::kDefaultKeyTableBytes, 32);
    const uint16_t macroKeys[10] = {0x1302, 0x1303, 0x1304, 0x1305, 0x1306, 0x2302, 0x2303, 0x2304, 0x2305, 0x2306};
    for (int i = 0; i < 10; ++i) WriteLe16(out.data() + 64 + 8 * (256 + i) + 2, macroKeys[i]);
    // Makes room for the macros as zero bytes before pointers into them are taken, because growing
    // the vector may move its storage.
    out.resize(16448 + 5120 * static_cast<size_t>(macros), 0);
    for (int m = 0; m < macros; ++m) {
        uint8_t* r = out.data() + 16448 + 5120 * m;
        WriteLe16(r, u'M');
        // The name's digit repeats after ten macros, so macro 12 is also called M2; the id at byte
        // 508 is what tells them apart.
        WriteLe16(r + 2, static_cast<uint16_t>(u'0' + m % 10));
        WriteLe16(r + 508, static_cast<uint16_t>(m + 1));
        WriteLe16(r + 510, 576);
        // 576 steps of 8 bytes after the first 512 bytes fill the record to its end: 512 + 4608 =
        // 5120.
        for (int s = 0; s < 576; ++s) {
            // The delay falls by one from step to step across the whole file, down to 3542401 in
            // the last of 100 macros. No two steps share a delay, so a step written to the wrong
            // place shows up.
            WriteLe32(r + 512 + 8 * s, 3600000u - static_cast<uint32_t>(m * 576 + s));
            WriteLe16(r + 512 + 8 * s + 4, static_cast<uint16_t>(0x100 + s % 0x7F));
            WriteLe16(r + 512 + 8 * s + 6, static_cast<uint16_t>(s & 1));
        }
    }
    out.insert(out.end(), pool.begin(), pool.end());
    return out;
}

// The same macros through the records, as the editor's commit leaves them.
std::vector<MacroRecord> GoldenMacros(int count) {
    std::vector<MacroRecord> macros(static_cast<size_t>(count));
    for (int m = 0; m < count; ++m) {
        MacroRecord& r = macros[static_cast<size_t>(m)];
        // Clears the unused part of the name and whatever else is not set below, because the
        // expected file has zeros there.
        std::memset(&r, 0, sizeof r);
        SetMacroName(r, std::u16string{u'M', static_cast<char16_t>(u'0' + m % 10)});
        r.macroId = static_cast<uint16_t>(m + 1);
        r.eventCount = 576;
        for (int s = 0; s < 576; ++s) {
            r.steps[s].delayMs = 3600000u - static_cast<uint32_t>(m * 576 + s);
            r.steps[s].keyCode = static_cast<uint16_t>(0x100 + s % 0x7F);
            r.steps[s].action = static_cast<uint16_t>(s & 1);
        }
    }
    return macros;
}

// Compares three ways through the format: the written file with the hand-made layout, the texts
// and macro count after reading it back, and a second save of what was read. A mistake shared by
// writer and reader passes the last two but is caught by the first.
TEST(ProfileFile, WrittenFilesMatchTheirLayoutByteForByte) {
    // Takes 259 * 2 + 2 = 520 bytes in the pool. In the largest case, which uses the first and the
    // last binding and 100 macros, the offsets are 0, 520 and 1040 and the pool has 1044 bytes.
    const std::u16string longText(259, u'\x4E2D');
    struct Case {
        const char* name;
        bool defaultFile; // through writeDefaultProfile, else edited and saved
        uint8_t replaced;
        std::vector<GoldenText> texts; // in binding order
        int macros;
    } cases[] = {
        {"default0", true, 0, {}, 0},
        {"default1", true, 1, {}, 0},
        // A two-letter text on slot 3 and a one-letter path on slot 5: offsets 0 and 6, 10 bytes.
        {"twoTexts", false, 0, {{3, 6, u"ab"}, {5, 3, u"c"}}, 0},
        // ab and xyz in slot order: offsets 0 and 6, a pool of 14 bytes.
        {"abXyz", false, 0, {{0x1E, 6, u"ab"}, {0x30, 6, u"xyz"}}, 0},
        {"largest", false, 0, {{0, 3, longText}, {265, 6, longText}, {2047, 6, u"z"}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Rig rig;
        if (c.defaultFile) {
            ASSERT_TRUE(writeDefaultProfile(rig.files, rig.path, c.replaced));
        } else {
            // The file is there before the save but empty, so what is written has to come from the
            // profile in memory.
            rig.files.files[rig.path] = {};
            resetToDefaultProfile(rig.profile);
            // Set in reverse order: the pool follows binding order, not the order of the edits.
            for (auto t = c.texts.rbegin(); t != c.texts.rend(); ++t) {
                ASSERT_TRUE(setBinding(rig.profile, t->index, static_cast<BindingKind>(t->kind), 0, t->text));
            }
            rig.profile.SetMacros(GoldenMacros(c.macros));
            auto ctx = rig.Context();
            ASSERT_EQ(saveActiveProfile(ctx), SaveResult::Written);
        }
        const std::vector<uint8_t> expected = GoldenFile(c.replaced, c.texts, c.macros);
        const std::vector<uint8_t>& written = rig.files.files.at(rig.path);
        // Has to stop the test on a difference, because std::mismatch reads expected for the full
        // length of written.
        ASSERT_EQ(written.size(), expected.size());
        const auto diff = std::mismatch(written.begin(), written.end(), expected.begin());
        EXPECT_EQ(diff.first, written.end()) << "first difference at byte " << (diff.first - written.begin());

        // Read back, the file gives the same texts and saves to the same bytes.
        EXPECT_EQ(validateProfileFile(rig.files, rig.prompts, rig.path), 1);
        EditingProfile again;
        ASSERT_TRUE(readProfileFile(rig.files, rig.path, again));
        EXPECT_EQ(again.MacroCount(), c.macros);
        for (const GoldenText& t : c.texts) EXPECT_EQ(again.Text(t.index).text, t.text);
        // Saves the profile just read instead of the one that was edited, so the bytes compared
        // below have passed through the reader.
        ProfileContext ctx{again, rig.files, rig.settings, rig.engine, rig.window, rig.prompts};
        ASSERT_EQ(saveActiveProfile(ctx), SaveResult::Written);
        // Byte 30 is expected as 0 even for the default file written with 1: a save clears the
        // flag it was read with.
        EXPECT_TRUE(rig.files.files.at(rig.path) == GoldenFile(0, c.texts, c.macros));
    }
}

TEST(ProfileFile, ReadRebuildsTextBytesAndSaveKeepsReservedBytes) {
    // Two texts; the header claims a larger pool than the texts need, the reserved bytes are
    // not zero and payload bit 0 is set on one binding.
    std::vector<uint8_t> b = DefaultFileBytes();
    // "x" takes bytes 0 to 3 and "yz" bytes 4 to 9. The last two bytes belong to no text, though
    // the header counts them.
    const uint8_t pool[] = {'x', 0, 0, 0, 'y', 0, 'z', 0, 0, 0, 0xAA, 0xBB};
    b.insert(b.end(), pool, pool + sizeof pool);
    PutBinding(b, 7, 6, 0);
    // The reader drops bit 0, so 5 leads to the text at byte 4. Were it used as it is, the
    // characters would be put together from the wrong byte pairs.
    PutBinding(b, 40, 3, 5);
    WriteLe32(b.data() + 16, sizeof pool);
    WriteLe32(b.data() + 8, 16448 + sizeof pool);
    b[20] = 0x11;
    b[29] = 0x22;
    FixChecksum(b);

    test::Rig rig;
    rig.files.files[rig.path] = b;
    ASSERT_TRUE(readProfileFile(rig.files, rig.path, rig.profile));
    EXPECT_EQ(rig.profile.Text(7).text, u"x");
    EXPECT_EQ(rig.profile.Text(40).text, u"yz");
    // Worked out from the texts, 4 + 6 bytes, and not taken from the 12 the header claims.
    EXPECT_EQ(rig.profile.TextBytes(), 4u + 6u);
    EXPECT_EQ(rig.profile.Block()->bindings[40].payload, 5u) << "payloads stay as read";

    auto ctx = rig.Context();
    ASSERT_EQ(saveActiveProfile(ctx), SaveResult::Written);
    const std::vector<uint8_t>& saved = rig.files.files.at(rig.path);
    // The two stray bytes are gone, and the payload checked below becomes the true offset 4, while
    // the reserved bytes come through the save as they were.
    EXPECT_EQ(saved.size(), 16448u + 10);
    EXPECT_EQ(saved[20], 0x11);
    EXPECT_EQ(saved[29], 0x22);
    EXPECT_EQ(ReadLe32(saved.data() + 64 + 8 * 40 + 4), 4u);
    EXPECT_EQ(validateProfileFile(rig.files, rig.prompts, rig.path), 1);
}

// What the reader makes of files that break their own layout. Each case must read without
// touching a byte outside what was read, and a save of the result must be a valid file that
// reads back the same.
struct ShortCase {
    const char* name;
    int macros;         // declared
    uint32_t textBytes; // declared
    size_t keep;        // bytes of the file that exist
    uint32_t payload;   // of the TypeText binding at index 2
    std::vector<uint8_t> pool;
    int expectMacros;
    std::u16string expectText;
};

// A text ends at the end of what was read when no terminator comes first, so the pool cut to 4
// bytes still gives "ab". An offset past the pool, or at a last single byte, gives an empty text.
// Payload 3 is taken as 2 and gives "b". With one whole macro and 100 bytes of the second on disk,
// one macro is kept, and the pool behind the cut is lost with it.
const ShortCase kShortCases[] = {
    {"poolCutShort", 0, 8, 16448 + 4, 0, {'a', 0, 'b', 0, 'c', 0, 0, 0}, 0, u"ab"},
    {"offsetOutsidePool", 0, 4, 16448 + 4, 10, {'a', 0, 0, 0}, 0, u""},
    {"offsetAtLastByte", 0, 5, 16448 + 5, 4, {'a', 0, 0, 0, 'q'}, 0, u""},
    {"noTerminator", 0, 4, 16448 + 4, 0, {'a', 0, 'b', 0}, 0, u"ab"},
    {"oddPayloadBit", 0, 6, 16448 + 6, 3, {'a', 0, 'b', 0, 0, 0}, 0, u"b"},
    {"macroArrayCut", 2, 4, 16448 + 5120 + 100, 0, {'a', 0, 0, 0}, 1, u""},
    {"everythingCut", 3, 4, 16448, 0, {'a', 0, 0, 0}, 0, u""},
};

class ShortFiles : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortFiles, ReaderKeepsOnlyWhatIsThereAndSavesItConsistently) {
    const ShortCase& c = GetParam();
    std::vector<uint8_t> b = DefaultFileBytes();
    WriteLe16(b.data() + 14, static_cast<uint16_t>(c.macros));
    WriteLe32(b.data() + 16, c.textBytes);
    // The header describes the whole file, so it agrees with itself; the missing bytes come from
    // the cut further down.
    WriteLe32(b.data() + 8, 16448 + 5120 * c.macros + c.textBytes);
    PutBinding(b, 2, 6, c.payload);
    FixChecksum(b);
    for (int m = 0; m < c.macros; ++m) {
        std::vector<uint8_t> record(5120, 0);
        WriteLe16(record.data() + 508, static_cast<uint16_t>(m + 1));
        b.insert(b.end(), record.begin(), record.end());
    }
    b.insert(b.end(), c.pool.begin(), c.pool.end());
    // No case keeps more than was built, so this shortens the file or leaves it as it is.
    b.resize(c.keep);

    test::Rig rig;
    rig.files.files[rig.path] = b;
    ASSERT_TRUE(readProfileFile(rig.files, rig.path, rig.profile));
    EXPECT_EQ(rig.profile.MacroCount(), c.expectMacros);
    // The binding counts as having a text even when nothing of it could be read; the empty text
    // still takes 2 bytes for its terminator.
    EXPECT_TRUE(rig.profile.Text(2).filled);
    EXPECT_EQ(rig.profile.Text(2).text, c.expectText);
    EXPECT_EQ(rig.profile.TextBytes(), 2 * c.expectText.size() + 2);

    auto ctx = rig.Context();
    ASSERT_EQ(saveActiveProfile(ctx), SaveResult::Written);
    EXPECT_EQ(validateProfileFile(rig.files, rig.prompts, rig.path), 1);
    // A copy is needed here: the save at the end replaces the file in the map, and a reference
    // would compare the new bytes with themselves.
    const std::vector<uint8_t> saved = rig.files.files.at(rig.path);
    EditingProfile again;
    ASSERT_TRUE(readProfileFile(rig.files, rig.path, again));
    EXPECT_EQ(again.Text(2).text, c.expectText);
    EXPECT_EQ(again.MacroCount(), c.expectMacros);
    ASSERT_EQ(saveActiveProfile(ctx), SaveResult::Written);
    EXPECT_EQ(rig.files.files.at(rig.path), saved) << "a second save changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Profile, ShortFiles, testing::ValuesIn(kShortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused read still resets the profile, so the caller is left with a usable default and not
// with half a file or the earlier contents.
TEST(ProfileFile, ReaderRefusesWhatIsNotAProfileAndLeavesTheDefault) {
    test::Rig rig;
    std::vector<uint8_t> b = DefaultFileBytes();
    // One more than the 100 macros allowed. The checksum is left wrong, and the reader has to
    // refuse the file in any case.
    WriteLe16(b.data() + 14, 101);
    rig.files.files[u"many"] = b;
    // One byte less than the smallest possible profile.
    rig.files.files[u"short"] = std::vector<uint8_t>(16447, 0);
    for (const Path p : {u"many", u"short", u"absent"}) {
        // Once a default block is held, this marks binding 1, so that kind 0 after the failed read
        // must come from the reset.
        setBinding(rig.profile, 1, BindingKind::Blocked, 0, u"");
        EXPECT_FALSE(readProfileFile(rig.files, p, rig.profile));
        ASSERT_NE(rig.profile.Block(), nullptr);
        EXPECT_EQ(rig.profile.Block()->bindings[1].kind, 0);
        EXPECT_EQ(rig.profile.Block()->bindings[256].keyCode, 0x1302);
        EXPECT_EQ(rig.profile.MacroCount(), 0);
    }
}

// Changing a binding must keep three things in step: the stored text, the running total of pool
// bytes and the fixed macro key code, which no kind of binding may overwrite.
TEST(ProfileFile, SetBindingKeepsTheTextTableAndMacroKeyCodes) {
    EditingProfile p;
    resetToDefaultProfile(p);
    ASSERT_TRUE(setBinding(p, 258, BindingKind::TypeText, 55, u"hello"));
    // Five characters and a terminator make 12 bytes. The 55 passed as payload is dropped for a
    // text binding.
    EXPECT_EQ(p.TextBytes(), 12u);
    EXPECT_EQ(p.Block()->bindings[258].keyCode, 0x1304);
    EXPECT_EQ(p.Block()->bindings[258].payload, 0u);
    // The length is given because the literal has a NUL inside and would otherwise be cut before
    // setBinding sees it. What remains, "ab", counts 6 bytes.
    ASSERT_TRUE(setBinding(p, 258, BindingKind::RunProgram, 0, std::u16string(u"ab\0cd", 5)));
    EXPECT_EQ(p.Text(258).text, u"ab") << "a text ends at its first NUL";
    EXPECT_EQ(p.TextBytes(), 6u);
    ASSERT_TRUE(setBinding(p, 262, BindingKind::RemapKey, 0x1E, u"ignored"));
    EXPECT_EQ(p.Block()->bindings[262].keyCode, 0x2303);
    // Leaving a text kind removes the text. The total falls to 0, which also shows that the text
    // given to the RemapKey binding 262 was not stored.
    ASSERT_TRUE(setBinding(p, 258, BindingKind::PlayMacro, 3, u""));
    EXPECT_FALSE(p.Text(258).filled);
    EXPECT_EQ(p.TextBytes(), 0u);
    ASSERT_TRUE(setBinding(p, 30, BindingKind::RemapKey, 0x130, u""));
    EXPECT_EQ(p.Block()->bindings[30].keyCode, 0);
    EXPECT_FALSE(setBinding(p, 2048, BindingKind::Blocked, 0, u""));
    EXPECT_FALSE(setBinding(p, -1, BindingKind::Blocked, 0, u""));
}

// The third macro has id 9 at index 2, so mixing up ids and positions gives a wrong answer. An
// unknown id yields index 0, the same as the first macro, so the caller cannot tell them apart by
// the result. An index out of range yields id 0.
TEST(ProfileFile, MacroLookupsByIdAndIndex) {
    EditingProfile p;
    resetToDefaultProfile(p);
    std::vector<MacroRecord> macros(3);
    for (int i = 0; i < 3; ++i) {
        std::memset(&macros[i], 0, sizeof(MacroRecord));
        macros[i].macroId = static_cast<uint16_t>(i == 2 ? 9 : i + 1);
    }
    p.SetMacros(macros);
    EXPECT_EQ(findMacroIndex(p, 9), 2);
    EXPECT_EQ(findMacroIndex(p, 2), 1);
    EXPECT_EQ(findMacroIndex(p, 50), 0);
    EXPECT_EQ(macroIdAt(p, 2), 9);
    EXPECT_EQ(macroIdAt(p, 3), 0);
    EXPECT_EQ(macroIdAt(p, -1), 0);
}

} // namespace
} // namespace tw3
