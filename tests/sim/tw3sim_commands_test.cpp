// tw3sim's command lines: key names and codes, the strokes they become, and usage errors.
#include <gtest/gtest.h>

#include <cstdio>

#include "client/engine/driver_key_table.h"
#include "keycodes/key_tables.h"
#include "sim/tool/tw3sim_commands.h"

namespace tw3::simtool {
namespace {

// Checks the tool's text handling: ParseKey turns a name or code into a key code, StrokeLine a key
// code into a request line, and PlanCommand a whole command line into a list of requests or an
// error. Lines flattens such a plan for comparison, marking requests on the filter channel with
// "f" and others with "h".
std::vector<std::string> Lines(const Plan& plan) {
    std::vector<std::string> out;
    for (const Request& r : plan.requests) out.push_back((r.channel == Channel::Filter ? "f " : "h ") + r.line);
    return out;
}

TEST(Tw3simKeys, NamesAndCodesNameTheKeysTheClientKnows) {
    struct Case {
        const char* text;
        KeyCode code;
    };
    // A code of 0 stands for no key. Names ignore case; numeric codes need the 0x prefix, so "0"
    // is the digit key 0x00B and "30" is nothing. 0x171 is well formed but refused all the same.
    const Case cases[] = {{"A", 0x01E},     {"a", 0x01E},    {"z", 0x02C},     {"0", 0x00B},       {"1", 0x002},
                          {"F1", 0x03B},    {"f10", 0x044},  {"F11", 0x057},   {"F12", 0x058},     {"shift", 0x02A},
                          {"RCtrl", 0x11D}, {"Up", 0x148},   {"Pause", 0x045}, {"NumLock", 0x145}, {"Num7", 0x047},
                          {"0x11e", 0x11E}, {"0x1E", 0x01E}, {"F13", 0},       {"F0", 0},          {"F01", 0},
                          {"0x0", 0},       {"0x200", 0},    {"0x171", 0},     {"30", 0},          {"", 0},
                          {"Shif", 0},      {"Shiftt", 0}};
    for (const Case& c : cases) EXPECT_EQ(ParseKey(c.text), c.code) << c.text;
    // Letters and digits are the virtual keys of their characters in the client's own table.
    for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(ClientKeyRow(ParseKey(std::string(1, c))).virtualKey, c) << c;
    for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(ClientKeyRow(ParseKey(std::string(1, c))).virtualKey, c) << c;
}

TEST(Tw3simKeys, StrokesAreTheOnesTheClientsTableWaitsFor) {
    for (const char* name : {"A", "Enter", "RCtrl", "RAlt", "Up", "Delete", "Pause", "NumLock", "NumEnter", "LWin"}) {
        const KeyCode code = ParseKey(name);
        for (bool release : {false, true}) {
            char want[32];
            // The flags combine release (1) and extended (2): Up pressed is 2, RCtrl released is
            // 3. The expected line is taken from the client's table rather than written out, so
            // the tool can't drift from it unnoticed.
            std::snprintf(want, sizeof want, "stroke 0x%02x %u", engine::DriverMakeCode(code),
                          engine::DriverFlags(code, release));
            EXPECT_EQ(StrokeLine(code, release), want) << name;
        }
    }
}

TEST(Tw3simPlan, CommandsBecomeTheirLines) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    // A shifted character gets its own Shift press and release: H is 2a down, 23 down, 23 up, 2a
    // up. Separate arguments to type are joined by a space, scan 0x39.
    const Case cases[] = {
        {{"tap", "A"}, {"f stroke 0x1e 0", "f stroke 0x1e 1"}},
        {{"press", "Up"}, {"f stroke 0x48 2"}},
        {{"release", "0x11d"}, {"f stroke 0x1d 3"}},
        {{"stroke", "0x1e", "1"}, {"f stroke 0x1e 1"}},
        {{"type", "Hi!"},
         {"f stroke 0x2a 0", "f stroke 0x23 0", "f stroke 0x23 1", "f stroke 0x2a 1", "f stroke 0x17 0",
          "f stroke 0x17 1", "f stroke 0x2a 0", "f stroke 0x02 0", "f stroke 0x02 1", "f stroke 0x2a 1"}},
        {{"type", "a", "b"},
         {"f stroke 0x1e 0", "f stroke 0x1e 1", "f stroke 0x39 0", "f stroke 0x39 1", "f stroke 0x30 0",
          "f stroke 0x30 1"}},
        {{"type", "/"}, {"f stroke 0x35 0", "f stroke 0x35 1"}},
        {{"macro", "m1"}, {"h macro m1"}},
        {{"attach", "0"}, {"f attach 0"}},
        {{"status"}, {"f status", "h status", "h led", "h last"}},
        {{"--filter", "\\\\.\\pipe\\x", "wait"}, {"h wait"}},
    };
    for (const Case& c : cases) {
        const Plan plan = PlanCommand(c.args);
        EXPECT_EQ(plan.error, "") << c.args[0];
        EXPECT_EQ(Lines(plan), c.lines) << c.args[0];
    }
    // Different values for the two options show that neither lands in the other's field.
    EXPECT_EQ(PlanCommand({"--hid", "P", "--filter", "Q", "ping"}).hidPipe, "P");
    EXPECT_EQ(PlanCommand({"--hid", "P", "--filter", "Q", "ping"}).filterPipe, "Q");
}

TEST(Tw3simPlan, UsageErrorsSendNothing) {
    // A good beginning doesn't count: the "a" before a tab or a non-ASCII byte yields no strokes,
    // and an option without a command is an error. 0x10000 is one past 16 bits.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"tap"},
        {"tap", "A", "B"},
        {"tap", "Nothing"},
        {"press", "0x171"},
        {"stroke", "1"},
        {"stroke", "x", "0"},
        {"stroke", "0x10000", "0"},
        {"type"},
        {"type", "a\xc3\xa9"},
        {"type", "a\tb"},
        {"attach", "-1"},
        {"attach", "0xFFFFFFFF"},
        {"status", "x"},
        {"macro"},
        {"frob"},
        {"--filter", "P"},
    };
    for (const auto& args : cases) {
        const Plan plan = PlanCommand(args);
        // The first case has no arguments at all, so args[0] must not be touched for it.
        EXPECT_NE(plan.error, "") << (args.empty() ? "(none)" : args[0]);
        EXPECT_TRUE(plan.requests.empty());
    }
}

} // namespace
} // namespace tw3::simtool
