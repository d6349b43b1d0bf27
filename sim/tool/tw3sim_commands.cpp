/*
 * Turns the words of one command line into a plan: the request lines to send, the channel each
 * goes to, and an error text when the words make no valid command. PlanCommand takes the pipe
 * options off the front, then branches on the command. Key names pass through ParseKey to a key
 * code and through StrokeLine to a stroke line; typed text gets its codes from TypedKey, one
 * character at a time. A key code of 0 means "no key" throughout, and PlanCommand turns it into an
 * error. Nothing is sent here and no state is kept between calls.
 */
#include "sim/tool/tw3sim_commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/records.h"

namespace tw3::simtool {
namespace {

// Several names may share one code: Ctrl and LCtrl are both 0x01D.
struct NamedKey {
    const char* name;
    KeyCode code;
};

// Set-1 scan codes, 0x100 added for the E0 keys; Pause and Num Lock as the key codes have them.
constexpr NamedKey kNamedKeys[] = {
    {"Esc", 0x001},         {"Escape", 0x001},     {"Minus", 0x00C},    {"-", 0x00C},        {"Equals", 0x00D},
    {"=", 0x00D},           {"Backspace", 0x00E},  {"Tab", 0x00F},      {"[", 0x01A},        {"]", 0x01B},
    {"Enter", 0x01C},       {"Return", 0x01C},     {"Ctrl", 0x01D},     {"LCtrl", 0x01D},    {";", 0x027},
    {"'", 0x028},           {"`", 0x029},          {"Shift", 0x02A},    {"LShift", 0x02A},   {"\\", 0x02B},
    {",", 0x033},           {".", 0x034},          {"/", 0x035},        {"RShift", 0x036},   {"NumMultiply", 0x037},
    {"Alt", 0x038},         {"LAlt", 0x038},       {"Space", 0x039},    {"CapsLock", 0x03A}, {"Caps", 0x03A},
    {"NumLock", 0x145},     {"ScrollLock", 0x046}, {"Num7", 0x047},     {"Num8", 0x048},     {"Num9", 0x049},
    {"NumMinus", 0x04A},    {"Num4", 0x04B},       {"Num5", 0x04C},     {"Num6", 0x04D},     {"NumPlus", 0x04E},
    {"Num1", 0x04F},        {"Num2", 0x050},       {"Num3", 0x051},     {"Num0", 0x052},     {"NumDecimal", 0x053},
    {"F11", 0x057},         {"F12", 0x058},        {"NumEnter", 0x11C}, {"RCtrl", 0x11D},    {"NumDivide", 0x135},
    {"PrintScreen", 0x137}, {"RAlt", 0x138},       {"Pause", 0x045},    {"Home", 0x147},     {"Up", 0x148},
    {"PageUp", 0x149},      {"PgUp", 0x149},       {"Left", 0x14B},     {"Right", 0x14D},    {"End", 0x14F},
    {"Down", 0x150},        {"PageDown", 0x151},   {"PgDn", 0x151},     {"Insert", 0x152},   {"Delete", 0x153},
    {"Del", 0x153},         {"LWin", 0x15B},       {"RWin", 0x15C},     {"Apps", 0x15D},     {"Menu", 0x15D},
};

// The letter rows of the keyboard, by scan code.
constexpr char kLetters[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
// The code of kLetters[0]; a letter's code is this plus its index, so the NULs must fill the
// places of the keys between the rows. A at index 14 gives 0x01E, Z at index 28 gives 0x02C.
constexpr KeyCode kLettersFirst = 0x010;

// Ignores case. The view need not end in a NUL, so its size bounds one side and the NUL of b the
// other.
bool SameName(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both must end together: "Num" against "Num7" stops at i = 3 with '7' left over, so a mere
    // prefix is no match.
    return i == a.size() && b[i] == '\0';
}

// Expects a letter, which both callers check with isalpha: a NUL would match the gaps in kLetters.
KeyCode LetterKey(char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < sizeof kLetters - 1; ++i)
        if (kLetters[i] == upper) return static_cast<KeyCode>(kLettersFirst + i);
    return 0;
}

// Expects '0' to '9'. The 0 key comes after 9 in the row, so '1' is 0x002, '9' is 0x00A and '0' is
// 0x00B.
KeyCode DigitKey(char c) { return c == '0' ? 0x00B : static_cast<KeyCode>(0x002 + (c - '1')); }

// The key and Shift that type a character on the US layout; 0 when none does.
KeyCode TypedKey(char c, bool& shift) {
    // kPlain and kShifted run in parallel, one index for one key, so they must keep the same
    // length and order. '?' is at index 8, where kPlain has '/', and becomes 0x035 with Shift.
    static constexpr char kPlain[] = "-=[];',./\\`";
    static constexpr char kShifted[] = "_+{}:\"<>?|~";
    // The index is the digit: '!' at 1 is Shift with the 1 key, ')' at 0 is Shift with the 0 key.
    static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
    shift = false;
    if (std::isalpha(static_cast<unsigned char>(c))) {
        shift = std::isupper(static_cast<unsigned char>(c)) != 0;
        return LetterKey(c);
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return DigitKey(c);
    if (c == ' ') return 0x039;
    for (size_t i = 0; kShiftedDigits[i]; ++i)
        if (kShiftedDigits[i] == c) return shift = true, DigitKey(static_cast<char>('0' + i));
    for (size_t i = 0; kPlain[i]; ++i) {
        if (kPlain[i] == c || kShifted[i] == c) {
            shift = kShifted[i] == c;
            // The code comes from kNamedKeys, so a character added to kPlain needs an entry there
            // too.
            return ParseKey(std::string_view(&kPlain[i], 1));
        }
    }
    return 0;
}

// Takes 0 to max. The limit of 10 characters keeps strtoll far from overflow and still admits
// 0x7FFFFFFF. On false, value may have been overwritten.
bool ParseNumber(std::string_view text, long long max, long long& value) {
    if (text.empty() || text.size() > 10 || text[0] == '-' || text[0] == '+') return false;
    const std::string s(text);
    char* end = nullptr;
    // Base 0 reads 0x as hex and a leading 0 as octal, so "010" is 8.
    value = std::strtoll(s.c_str(), &end, 0);
    return *end == '\0' && value >= 0 && value <= max;
}

} // namespace

// Tries a single letter or digit, then F1 to F12, then the names, then a hex code. The order
// matters for "5", which is the key labelled 5 and not code 5.
KeyCode ParseKey(std::string_view text) {
    if (text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]))) return LetterKey(text[0]);
    if (text.size() == 1 && std::isdigit(static_cast<unsigned char>(text[0]))) return DigitKey(text[0]);
    if (text.size() >= 2 && text.size() <= 3 && (text[0] == 'F' || text[0] == 'f')) {
        long long n = 0;
        // The test for '0' keeps "F01" from passing as F1. F1 to F10 are consecutive from 0x03B,
        // so F10 is 0x044, but F11 and F12 sit apart at 0x057 and 0x058.
        if (ParseNumber(text.substr(1), 12, n) && n >= 1 && text[1] != '0')
            return n <= 10 ? static_cast<KeyCode>(0x03B + n - 1) : static_cast<KeyCode>(0x057 + n - 11);
    }
    for (const NamedKey& k : kNamedKeys)
        if (SameName(text, k.name)) return k.code;
    // Only the 0x form is read as a code; a plain decimal such as "30" ends up as no key.
    long long code = 0;
    // Codes beyond the keyboard's (the mouse buttons and window functions) are no strokes.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && ParseNumber(text, 0x1FF, code) &&
        code != 0 && (code < 0x16E || code > 0x17E))
        return static_cast<KeyCode>(code);
    return 0;
}

// Splits the code into its low byte and the E0 flag: NumEnter, 0x11C, gives make 0x1c with the E0
// flag set.
std::string StrokeLine(KeyCode code, bool release) {
    unsigned make = code & 0xFF, flags = (code & 0x100) ? kStrokeE0 : 0;
    if (code == 0x045) make = 0x1D, flags = kStrokeE1; // Pause: E1 1D
    if (code == 0x145) flags = 0;                      // Num Lock: a plain 0x45
    // Added after the two special cases, because they assign the flags outright and would wipe out
    // the release bit.
    if (release) flags |= kStrokeBreak;
    char line[32];
    std::snprintf(line, sizeof line, "stroke 0x%02x %u", make, flags);
    return line;
}

Plan PlanCommand(const std::vector<std::string>& args) {
    Plan plan;
    size_t at = 0;
    // An option counts only with a value after it; a trailing "--filter" is left to be refused as
    // an unknown command. When an option is repeated, the last one wins.
    while (at + 1 < args.size() && (args[at] == "--filter" || args[at] == "--hid")) {
        (args[at] == "--filter" ? plan.filterPipe : plan.hidPipe) = args[at + 1];
        at += 2;
    }
    if (at == args.size()) return plan.error = "no command", plan;
    const std::string& command = args[at];
    const std::vector<std::string> rest(args.begin() + static_cast<long>(at) + 1, args.end());
    auto filter = [&](std::string line) { plan.requests.push_back({Channel::Filter, std::move(line)}); };
    auto hid = [&](std::string line, std::string label = {}) {
        plan.requests.push_back({Channel::Hid, std::move(line), std::move(label)});
    };
    // Drops the requests gathered so far, so a command that fails halfway leaves none of its
    // strokes in the plan.
    auto fail = [&](std::string error) {
        plan.requests.clear();
        plan.error = std::move(error);
        return plan;
    };

    if (command == "press" || command == "release" || command == "tap") {
        if (rest.size() != 1) return fail(command + " wants one key");
        const KeyCode code = ParseKey(rest[0]);
        if (!code) return fail("not a key: " + rest[0]);
        // A tap passes both tests and so yields the press followed by the release.
        if (command != "release") filter(StrokeLine(code, false));
        if (command != "press") filter(StrokeLine(code, true));
    } else if (command == "stroke") {
        // The numbers are parsed only to check them; the words go out as they were written, hex or
        // decimal.
        long long make = 0, flags = 0;
        if (rest.size() != 2 || !ParseNumber(rest[0], 0xFFFF, make) || !ParseNumber(rest[1], 0xFFFF, flags))
            return fail("stroke wants MAKE FLAGS");
        filter("stroke " + rest[0] + " " + rest[1]);
    } else if (command == "type") {
        if (rest.empty()) return fail("type wants a text");
        std::string text;
        // The shell has already split the text, so the words are joined again with one space each.
        for (const std::string& word : rest) text += (text.empty() ? "" : " ") + word;
        for (char c : text) {
            bool shift = false;
            const KeyCode code = TypedKey(c, shift);
            // One character without a key refuses the whole text, even when those before it were
            // fine.
            if (!code) return fail(std::string("cannot type \"") + c + "\" as a stroke");
            // Shift goes down before the key and up after it, for each shifted character on its
            // own: "A" makes four strokes, "a" two.
            if (shift) filter(StrokeLine(0x02A, false));
            filter(StrokeLine(code, false));
            filter(StrokeLine(code, true));
            if (shift) filter(StrokeLine(0x02A, true));
        }
    } else if (command == "macro") {
        if (rest.size() != 1) return fail("macro wants one macro key");
        // The macro key's name is not checked here; it goes to the other end as given.
        hid("macro " + rest[0]);
    } else if (command == "attach") {
        long long state = 0;
        if (rest.size() != 1 || !ParseNumber(rest[0], 0x7FFFFFFF, state)) return fail("attach wants a state");
        filter("attach " + rest[0]);
    } else if (command == "status") {
        if (!rest.empty()) return fail("status takes no arguments");
        // Pushed directly because the filter helper takes no label.
        plan.requests.push_back({Channel::Filter, "status", "filter:"});
        hid("status", "hid:");
        hid("led", "led:");
        hid("last", "last report:");
    } else if (command == "wait") {
        if (!rest.empty()) return fail("wait takes no arguments");
        hid("wait");
    } else {
        return fail("unknown command: " + command);
    }
    return plan;
}

} // namespace tw3::simtool
