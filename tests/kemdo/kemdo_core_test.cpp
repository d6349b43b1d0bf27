/*
 * Checks how text becomes keyboard steps, how a command line splits into program, parameters and
 * folder, and what PerformKemdo asks of the system for each code. Nothing reaches a real desktop:
 * RecordingPort answers lookups from small sets and writes each request down as text, with
 * Describe spelling out the input steps. Expected results are therefore plain strings, compared
 * with the log of a port made fresh for each case. The return value is checked beside the log, 1
 * when something was asked for and 0 when not.
 */
#include "libs/kemdo/kemdo_core.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/utf16.h"

namespace tw3::kemdo {
namespace {

using K = InputStep::Kind;

// Steps are joined by single spaces. Keys and units show their code in hex with v for down and ^
// for up, so pressing and releasing Enter reads "vk0Dv vk0D^". Wheel steps show a signed amount,
// so the direction is always visible.
std::string Describe(const std::vector<InputStep>& steps) {
    std::string out;
    for (const InputStep& s : steps) {
        if (!out.empty()) out += ' ';
        // The longest text, hwheel with a signed 32-bit number, takes 18 bytes with its
        // terminator, and snprintf cuts rather than overruns.
        char buf[48];
        switch (s.kind) {
        case K::VirtualKey: snprintf(buf, sizeof buf, "vk%02X%s", s.code, s.up ? "^" : "v"); break;
        case K::Unicode: snprintf(buf, sizeof buf, "u%04X%s", s.code, s.up ? "^" : "v"); break;
        case K::Wheel: snprintf(buf, sizeof buf, "wheel%+d", s.delta); break;
        case K::HorizontalWheel: snprintf(buf, sizeof buf, "hwheel%+d", s.delta); break;
        }
        out += buf;
    }
    return out;
}

// Records what Kemdo asked of the system, as text; knows a few files and registrations.
class RecordingPort final : public KemdoPort {
public:
    std::vector<std::string> log;
    // This set and the two below are matched exactly, letter case included, so a case must spell a
    // name just as the code under test asks for it.
    std::set<std::u16string> files;
    std::map<std::u16string, std::u16string> appPaths;
    std::set<std::u16string> protocols;

    void SendInput(const std::vector<InputStep>& steps) override { log.push_back("input " + Describe(steps)); }
    void ShellOpen(const std::u16string& file, const std::u16string& parameters,
                   const std::u16string& folder) override {
        // The brackets keep empty parts visible: a call without parameters or folder reads "open
        // [outlookcal:] [] in []".
        log.push_back("open [" + Utf16ToUtf8(file) + "] [" + Utf16ToUtf8(parameters) + "] in [" + Utf16ToUtf8(folder) +
                      "]");
    }
    void ForegroundWindow(WindowCommand c) override {
        log.push_back(c == WindowCommand::Minimise ? "minimise" : "maximise");
    }
    bool FileExists(std::u16string_view path) override { return files.count(std::u16string(path)) != 0; }
    std::optional<std::u16string> AppPath(std::u16string_view name) override {
        auto it = appPaths.find(std::u16string(name));
        if (it == appPaths.end()) return std::nullopt;
        return it->second;
    }
    bool ProtocolRegistered(std::u16string_view scheme) override {
        return protocols.count(std::u16string(scheme)) != 0;
    }
};

// A CR directly followed by LF counts as one break, while a lone CR or LF is a break of its own.
// In CR CR LF the first CR has no LF after it and gives one Enter, and the remaining pair gives
// the second. A character beyond U+FFFF goes out as its two surrogates, each pressed and released
// in turn: U+1F600 becomes D83D, then DE00. Tab stays a Unicode unit, not a key press.
TEST(KemdoTyping, UnitsBecomeUnicodeKeysAndLineBreaksBecomeOneEnter) {
    struct Case {
        std::u16string text;
        const char* steps;
    };
    const Case cases[] = {
        {u"", ""},
        {u"a你", "u0061v u0061^ u4F60v u4F60^"},
        {u"a\r\nb", "u0061v u0061^ vk0Dv vk0D^ u0062v u0062^"},
        {u"\n\r", "vk0Dv vk0D^ vk0Dv vk0D^"},   // lone LF, then lone CR
        {u"\r\r\n", "vk0Dv vk0D^ vk0Dv vk0D^"}, // CR, then CR LF
        {u"\U0001F600", "uD83Dv uD83D^ uDE00v uDE00^"},
        {u"\t ", "u0009v u0009^ u0020v u0020^"},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(TypingSteps(c.text)), c.steps) << Utf16ToUtf8(c.text);
}

TEST(KemdoProgram, TextSplitsIntoFileParametersAndFolder) {
    const std::set<std::u16string> existing = {u"C:\\Program Files\\Tool\\tool.exe", u"C:\\a b.txt"};
    // Stands in for the file system. It is what lets an unquoted path with spaces be told from a
    // program followed by parameters.
    auto exists = [&](std::u16string_view p) { return existing.count(std::u16string(p)) != 0; };
    struct Case {
        std::u16string text;
        std::u16string file, parameters, folder;
    };
    // Quotes end the file name where they close, or at the end of the text if they never do.
    // Without quotes, a known file wins over the first space: "C:\Program Files\Tool\tool.exe /x
    // y" splits after tool.exe, but "notepad readme.txt" matches no known file and splits at its
    // space. The folder is filled only for full paths, so a relative path or a web address leaves
    // it empty, and a file in the root keeps the backslash, "C:\".
    const Case cases[] = {
        {u"\"C:\\Program Files\\Tool\\tool.exe\" \"C:\\out dir\\x.txt\" -v", u"C:\\Program Files\\Tool\\tool.exe",
         u"\"C:\\out dir\\x.txt\" -v", u"C:\\Program Files\\Tool"},
        {u"  C:\\Program Files\\Tool\\tool.exe  ", u"C:\\Program Files\\Tool\\tool.exe", u"",
         u"C:\\Program Files\\Tool"},
        {u"C:\\Program Files\\Tool\\tool.exe /x y", u"C:\\Program Files\\Tool\\tool.exe", u"/x y",
         u"C:\\Program Files\\Tool"},
        {u"C:\\a b.txt", u"C:\\a b.txt", u"", u"C:\\"},
        {u"notepad readme.txt", u"notepad", u"readme.txt", u""},
        {u"http://example.org/", u"http://example.org/", u"", u""},
        {u"tools\\run.exe", u"tools\\run.exe", u"", u""},
        {u"\"\\\\srv\\share\\run.exe\" x", u"\\\\srv\\share\\run.exe", u"x", u"\\\\srv\\share"},
        {u"\"C:\\x y\\unterminated.exe", u"C:\\x y\\unterminated.exe", u"", u"C:\\x y"},
        {u" \r\n", u"", u"", u""},
        {u"\"\" arg", u"", u"arg", u""},
    };
    for (const Case& c : cases) {
        const ProgramCommand got = SplitProgramCommand(c.text, exists);
        EXPECT_EQ(got.file, c.file) << Utf16ToUtf8(c.text);
        EXPECT_EQ(got.parameters, c.parameters) << Utf16ToUtf8(c.text);
        EXPECT_EQ(got.folder, c.folder) << Utf16ToUtf8(c.text);
    }
}

TEST(KemdoCodes, EachCodeDoesItsFunctionAndUnknownCodesNothing) {
    struct Case {
        uint32_t code;
        std::u16string text;
        int result;
        const char* log; // "" for nothing
    };
    // One wheel notch is 120, negative for left and for zooming out. Zooming wraps the notch in
    // virtual key 0x11, Ctrl, whose release must come last, or the notch would scroll instead of
    // zoom. Empty text makes typing and starting a program return 0 with no request.
    const Case cases[] = {
        {kCodeTypeText, u"你好\r\nA", 1, "input u4F60v u4F60^ u597Dv u597D^ vk0Dv vk0D^ u0041v u0041^"},
        {kCodeTypeText, u"", 0, ""},
        {kCodeStartProgram, u"\"C:\\t\\p.exe\" \"two words\"", 1, "open [C:\\t\\p.exe] [\"two words\"] in [C:\\t]"},
        {kCodeStartProgram, u"", 0, ""},
        {kCodeScrollLeft, u"", 1, "input hwheel-120"},
        {kCodeScrollRight, u"", 1, "input hwheel+120"},
        {kCodeZoomOut, u"", 1, "input vk11v wheel-120 vk11^"},
        {kCodeZoomIn, u"", 1, "input vk11v wheel+120 vk11^"},
        {kCodeMinimise, u"", 1, "minimise"},
        {kCodeMaximise, u"", 1, "maximise"},
        // Nothing installed: nothing happens.
        {kCodeStartWordProcessor, u"", 0, ""},
        {kCodeStartCalendar, u"", 0, ""},
        {0, u"x", 0, ""},
        {0x283, u"x", 0, ""},
        {0x16E, u"", 0, ""},
        {0xFFFFFFFFu, u"", 0, ""},
        // The codes only look at their own part: the text goes nowhere else.
        {kCodeMinimise, u"ignored", 1, "minimise"},
    };
    for (const Case& c : cases) {
        RecordingPort port;
        EXPECT_EQ(PerformKemdo(c.code, c.text, port), c.result) << std::hex << c.code;
        const std::string log = port.log.empty() ? "" : port.log[0];
        EXPECT_EQ(log, c.log) << std::hex << c.code;
        // The comparison above reads only the first entry, so this is what catches a code that
        // asks for a second action.
        EXPECT_LE(port.log.size(), 1u);
    }
}

// A registered path counts only if its file exists. Word's registration without a file therefore
// falls through to LibreOffice, and with nothing left to try no request is made. For the calendar
// the registered protocol is preferred even when Outlook is present.
TEST(KemdoCodes, ApplicationsAreFoundThroughTheirRegistrations) {
    struct Case {
        const char* name;
        uint32_t code;
        std::map<std::u16string, std::u16string> appPaths;
        std::set<std::u16string> files;
        std::set<std::u16string> protocols;
        const char* log;
    };
    // The first case puts quotes around this path in the registration, but the expected request
    // has none: they must come off before the file is looked up and opened.
    const std::u16string word = u"C:\\Office\\WINWORD.EXE";
    const std::u16string soffice = u"C:\\LO\\program\\soffice.exe";
    const Case cases[] = {
        {"word, quoted registration",
         kCodeStartWordProcessor,
         {{u"WINWORD.EXE", u"\"" + word + u"\""}},
         {word},
         {},
         "open [C:\\Office\\WINWORD.EXE] [] in [C:\\Office]"},
        {"word registered but gone: LibreOffice",
         kCodeStartWordProcessor,
         {{u"WINWORD.EXE", word}, {u"soffice.exe", soffice}},
         {soffice},
         {},
         "open [C:\\LO\\program\\soffice.exe] [--writer] in [C:\\LO\\program]"},
        {"spreadsheet",
         kCodeStartSpreadsheet,
         {{u"soffice.exe", soffice}},
         {soffice},
         {},
         "open [C:\\LO\\program\\soffice.exe] [--calc] in [C:\\LO\\program]"},
        {"presentation",
         kCodeStartPresentation,
         {{u"POWERPNT.EXE", u"C:\\Office\\POWERPNT.EXE"}},
         {u"C:\\Office\\POWERPNT.EXE"},
         {},
         "open [C:\\Office\\POWERPNT.EXE] [] in [C:\\Office]"},
        {"calendar protocol",
         kCodeStartCalendar,
         {{u"OUTLOOK.EXE", u"C:\\Office\\OUTLOOK.EXE"}},
         {u"C:\\Office\\OUTLOOK.EXE"},
         {u"outlookcal"},
         "open [outlookcal:] [] in []"},
        {"calendar in outlook",
         kCodeStartCalendar,
         {{u"OUTLOOK.EXE", u"C:\\Office\\OUTLOOK.EXE"}},
         {u"C:\\Office\\OUTLOOK.EXE"},
         {},
         "open [C:\\Office\\OUTLOOK.EXE] [/select outlook:calendar] in [C:\\Office]"},
        {"excel registered, file missing", kCodeStartSpreadsheet, {{u"EXCEL.EXE", u"C:\\gone\\EXCEL.EXE"}}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPort port;
        port.appPaths = c.appPaths;
        port.files = c.files;
        port.protocols = c.protocols;
        // An empty expected log starts with its terminator, which is zero, so such a case also
        // expects the result 0.
        EXPECT_EQ(PerformKemdo(c.code, u"", port), *c.log ? 1 : 0);
        EXPECT_EQ(port.log.empty() ? "" : port.log[0], c.log);
    }
}

} // namespace
} // namespace tw3::kemdo
