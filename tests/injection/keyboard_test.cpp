#include <string>

#include "tests/injection/fixture.h"

namespace tw3::test {
namespace {

// One dispatch as the posted-message path shows it: the key code and whether it was a release.
struct Stroke {
    uint16_t code;
    bool release;
    bool operator==(const Stroke&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Stroke& s) {
    return o << std::hex << "{0x" << s.code << (s.release ? " up}" : " down}");
}

class KeyboardTest : public InjectionTest {
protected:
    // The dispatches so far, read back from the posted key messages.
    std::vector<Stroke> Posted() const {
        std::vector<Stroke> out;
        for (const auto& c : os.Of(OsCall::Post))
            out.push_back({static_cast<uint16_t>((c.d >> 16) & 0x1FF), c.b == 0x101});
        return out;
    }
    static const uint8_t* Text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
};

TEST_F(KeyboardTest, ReportStepByUsageClass) {
    Ready();
    struct Case {
        uint16_t code;
        int32_t result;
        std::vector<Bytes> reports; // press, then release
    };
    const Case cases[] = {
        {0x01E, 1, {KeyboardReport({0x04}), KeyboardReport({})}}, // a
        {0x137, 1, {KeyboardReport({0x46}), KeyboardReport({})}}, // Print Screen
        {0x045, 1, {KeyboardReport({0x48}), KeyboardReport({})}}, // Pause
        {0x136, 1, {KeyboardReport({0xE5}), KeyboardReport({})}}, // Right Shift, E0 row
        {0x120, 1, {ConsumerReport(0x00E2), ConsumerReport(0)}},  // Mute
        {0x130, 1, {ConsumerReport(0x00E9), ConsumerReport(0)}},  // Volume +
        {0x15E, 0, {}},
        {0x15F, 0, {}},
        {0x163, 0, {}}, // Power, Sleep, Wake
        {0x171, 0, {}},
        {0x175, 0, {}},
        {0x17B, 0, {}},
        {0x17C, 0, {}}, // mouse, Zoom +, Word, Excel
        {0x064, 0, {}},
        {0x059, 0, {}}, // F13, an empty row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        crelink.writes.clear();
        EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0, c.code, 0), c.result);
        EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0, c.code, 1), c.result);
        EXPECT_EQ(crelink.Reports(), c.reports);
    }
}

TEST_F(KeyboardTest, HeldKeysStayInPressOrderUpTo28) {
    Ready();
    core.VKSendAkeysSingle_KB(0, 'a', 0);
    core.VKSendAkeysSingle_KB(0, 'b', 0);
    core.VKSendAkeysSingle_KB(0, 'c', 0);
    core.VKSendAkeysSingle_KB(0, 'a', 0); // already held: listed once, still reported
    core.VKSendAkeysSingle_KB(0, 'b', 1);
    EXPECT_EQ(crelink.Reports(),
              (std::vector<Bytes>{KeyboardReport({4}), KeyboardReport({4, 5}), KeyboardReport({4, 5, 6}),
                                  KeyboardReport({4, 5, 6}), KeyboardReport({4, 6})}));
    core.VKSendAkeysSingle_KB(0, 'a', 1);
    core.VKSendAkeysSingle_KB(0, 'c', 1);
    ASSERT_EQ(core.HeldKeyCount(), 0u);

    // Usages 0x04..0x20 by KeyCode: the letters, digits and Enter rows give 29 distinct usages.
    const uint16_t codes[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
                              0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x02, 0x03, 0x04};
    crelink.writes.clear();
    for (uint16_t code : codes) EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0, code, 0), 1);
    ASSERT_EQ(crelink.writes.size(), 29u);
    Bytes full(30, 0);
    full[0] = 6;
    full[1] = 4;
    for (int i = 0; i < 28; ++i) full[2 + i] = static_cast<uint8_t>(0x04 + i);
    EXPECT_EQ(crelink.writes[27].data, full);
    EXPECT_EQ(crelink.writes[28].data, full); // the 29th key is not listed, the report still goes out
    // The list outlives End and Init.
    core.End();
    Ready();
    core.VKSendWinMakeCodeSingle_KB(0, 0x1E, 1);
    EXPECT_EQ(crelink.writes[0].data[2], 0x05);
    EXPECT_EQ(core.HeldKeyCount(), 27u);
}

TEST_F(KeyboardTest, ReleaseAllLetsGoOfHeldKeysAndButtonsOnce) {
    EXPECT_EQ(core.ReleaseAll(), 0); // before Init there is no device
    Ready();
    EXPECT_EQ(core.ReleaseAll(), 1);
    EXPECT_TRUE(crelink.writes.empty());         // nothing held, nothing written
    core.VKSendWinMakeCodeSingle_KB(0, 0x30, 0); // B
    core.VKSendWinMakeCodeSingle_KB(0, 0x2A, 0); // left Shift
    core.LeftDown(1);
    crelink.writes.clear();
    EXPECT_EQ(core.ReleaseAll(), 1);
    ASSERT_EQ(crelink.writes.size(), 2u);
    EXPECT_EQ(crelink.writes[0].data, KeyboardReport({}));
    EXPECT_EQ(crelink.writes[1].data[1], 2);
    EXPECT_EQ(crelink.writes[1].data[2], 0); // no button
    EXPECT_EQ(core.HeldKeyCount(), 0u);
    EXPECT_EQ(core.ButtonState(), 0);
    crelink.writes.clear();
    EXPECT_EQ(core.ReleaseAll(), 1);
    EXPECT_TRUE(crelink.writes.empty());
}

TEST_F(KeyboardTest, KeyNamingFormsReachTheSameDispatch) {
    core.SetKbMakeType(kMakePostMessage);
    const KeyStroke up{0x48, kStrokeE0 | kStrokeBreak}, numLock{0x45, 0}, pause{0x1D, kStrokeE1}, k{0x25, 0};
    core.VKSendKeyEx_KB(0, &up);
    core.VKSendKeyEx_KB(0, &numLock);
    core.VKSendKeyEx_KB(0, &pause);
    core.VKSendKeyEx_KB(0, &k);
    core.VKSendMsVirtualKeySingle_KB(0, 0x10, 0);  // VK_SHIFT: the left-hand key
    core.VKSendMsVirtualKeySingle_KB(0, 0x0D, 0);  // VK_RETURN: Enter, not Num Enter
    core.VKSendMsVirtualKeySingle_KB(0, 0x2C, 0);  // VK_SNAPSHOT: Print Screen
    core.VKSendMsVirtualKeySingle_KB(0, 0x141, 0); // only the low byte counts: 'A'
    core.VKSendWinMakeCodeSingle_KB(0, 0x11D, 1);  // Right Ctrl
    core.VKSendAkeysSingle_KB(0, 'Q', 0);
    EXPECT_EQ(Posted(), (std::vector<Stroke>{{0x148, true},
                                             {0x145, false},
                                             {0x045, false},
                                             {0x025, false},
                                             {0x02A, false},
                                             {0x01C, false},
                                             {0x137, false},
                                             {0x01E, false},
                                             {0x11D, true},
                                             {0x010, false}}));
    EXPECT_EQ(core.VKSendKeyEx_KB(0, nullptr), 0);
}

TEST_F(KeyboardTest, MessagePathsCarryTheKeyCodeInLParam) {
    core.BackInKbSetDelayTime(40, 50);
    for (int32_t type : {kMakePostMessage, kMakeSendMessage}) {
        os.calls.clear();
        core.SetKbMakeType(type);
        EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0x00ABCDEF, 0x148, 0), 1);
        EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0x00ABCDEF, 0x148, 1), 1);
        EXPECT_EQ(core.VKSendAkeysSingle_KB(0x42, 'z', 0), 1);
        EXPECT_EQ(core.VKSendAkeysSingle_KB(0x42, 0x05, 0), 1);        // no key: nothing, still 1
        EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0x42, 0x171, 0), 1); // mouse button: VK_LBUTTON
        const auto kind = type == kMakePostMessage ? OsCall::Post : OsCall::Send;
        EXPECT_EQ(os.calls, (std::vector<OsCall>{{kind, 0x00ABCDEF, 0x100, 0x26, 0x01480001},
                                                 {kind, 0x00ABCDEF, 0x101, 0x26, 0xC1480001},
                                                 {kind, 0x42, 0x100, 0x5A, 0x002C0001},
                                                 {kind, 0x42, 0x100, 0x01, 0x00000001}}));
    }
}

// The dispatcher and the macro player call the send path: a window that stopped answering must
// cost them a bounded wait per key, never a hang.
TEST_F(KeyboardTest, SentMessagesWaitABoundedTimeForTheirWindow) {
    core.SetKbMakeType(kMakeSendMessage);
    const uint8_t keys[] = {'a', 'b', 'c'};
    EXPECT_EQ(core.VKSendAkeysSync_KB(0x42, keys, 3), 1);
    EXPECT_EQ(core.VKSendAkeysSeq_KB(0x42, Text("A"), 1), 1); // with Shift around it
    EXPECT_EQ(os.Of(OsCall::Send).size(), 10u);
    ASSERT_EQ(os.sendTimeouts.size(), 10u);
    for (uint32_t timeout : os.sendTimeouts) {
        EXPECT_GT(timeout, 0u);
        EXPECT_LE(timeout, 250u);
    }
}

TEST_F(KeyboardTest, KeybdEventPathFlagsAndDelays) {
    Ready();
    core.SetKbMakeType(kMakeInputFunctions);
    core.BackInKbSetDelayTime(5, 9);
    struct Case {
        uint8_t akey;
        uint8_t vk;
        uint32_t extended;
    };
    const Case cases[] = {
        {'a', 0x41, 0},
        {0x98, 0x24, kKeyEventExtendedKey}, // Home, E0
        {0xA0, 0x2C, kKeyEventExtendedKey}, // Print Screen, E0 2A E0 37
        {0xA1, 0x13, 0},                    // Pause: E1, code 0x045
        {0xE1, 0xA1, kKeyEventExtendedKey}, // Right Shift is sent extended
        {0x01, 0x01, 0},                    // mouse button: only its virtual-key code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.akey));
        os.calls.clear();
        EXPECT_EQ(core.VKSendAkeysSingle_KB(0, c.akey, 0), 1);
        EXPECT_EQ(core.VKSendAkeysSingle_KB(0, c.akey, 1), 1);
        const uint32_t scan = (0x100 + (c.vk ^ 0x5Au)) & 0xFF;
        EXPECT_EQ(os.calls, (std::vector<OsCall>{{OsCall::Keybd, c.vk, scan, c.extended},
                                                 {OsCall::Sleep, 5},
                                                 {OsCall::Keybd, c.vk, scan, c.extended | kKeyEventKeyUp},
                                                 {OsCall::Sleep, 9}}));
    }
    os.calls.clear();
    EXPECT_EQ(core.VKSendAkeysSingle_KB(0, 0x05, 0), 1); // no virtual-key code: no call, no delay
    EXPECT_TRUE(os.calls.empty());
    EXPECT_TRUE(crelink.writes.empty());
}

TEST_F(KeyboardTest, VirtualDeviceDelaysApplyEvenWithoutOutput) {
    Ready();
    core.BackInKbSetDelayTime(5, 9);
    EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0, 0x01E, 0), 1);
    EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0, 0x171, 1), 0); // kind 0: no report
    EXPECT_EQ(os.calls, (std::vector<OsCall>{{OsCall::Sleep, 5}, {OsCall::Sleep, 9}}));
    EXPECT_EQ(crelink.writes.size(), 1u);
}

TEST_F(KeyboardTest, UnknownMakeTypeSendsNothing) {
    Ready();
    core.BackInKbSetDelayTime(5, 9);
    core.SetKbMakeType(7);
    const uint16_t codes[] = {0x1E, 0x30, 0};
    EXPECT_EQ(core.VKSendWinMakeCodeSingle_KB(0, 0x1E, 0), 1);
    EXPECT_EQ(core.VKSendAkeysSeq_KB(0, Text("aB"), 0), 1);
    EXPECT_EQ(core.VKSendWinMakeCodeSync_KB(0, codes, 0), 1);
    EXPECT_EQ(core.KeyPress(0x41, 3), 1);
    EXPECT_TRUE(os.calls.empty());
    EXPECT_TRUE(crelink.writes.empty());
}

TEST_F(KeyboardTest, CountsAreCutToEightBits) {
    core.SetKbMakeType(kMakePostMessage);
    const std::string text(300, 'a');
    EXPECT_EQ(core.VKSendAkeysAsync_KB(0, Text(text.c_str()), 0), 1);
    EXPECT_EQ(os.calls.size(), 88u); // 300 & 0xFF keys, press and release each
    os.calls.clear();
    EXPECT_EQ(core.VKSendAkeysAsync_KB(0, Text("abc"), 0x102), 1);
    EXPECT_EQ(Posted(), (std::vector<Stroke>{{0x1E, false}, {0x1E, true}, {0x30, false}, {0x30, true}}));
    os.calls.clear();
    EXPECT_EQ(core.VKSendAkeysAsync_KB(0, Text("a"), 0x100), 1); // 256 reads as 0: up to the terminator
    EXPECT_EQ(Posted(), (std::vector<Stroke>{{0x1E, false}, {0x1E, true}}));
    os.calls.clear();
    const uint16_t codes[] = {0x1E, 0x148, 0};
    const uint8_t vks[] = {0x41, 0x26, 0};
    EXPECT_EQ(core.VKSendWinMakeCodeAsync_KB(0, codes, 0), 1);
    EXPECT_EQ(core.VKSendMsVirtualKeyAsync_KB(0, vks, 0), 1);
    EXPECT_EQ(Posted(), (std::vector<Stroke>{{0x1E, false},
                                             {0x1E, true},
                                             {0x148, false},
                                             {0x148, true},
                                             {0x1E, false},
                                             {0x1E, true},
                                             {0x148, false},
                                             {0x148, true}}));
    // Nothing to send, or nothing to read.
    os.calls.clear();
    const std::string exact(256, 'a');
    EXPECT_EQ(core.VKSendAkeysAsync_KB(0, Text(""), 0), 0);
    EXPECT_EQ(core.VKSendAkeysAsync_KB(0, Text(exact.c_str()), 0), 0);
    EXPECT_EQ(core.VKSendAkeysAsync_KB(0, nullptr, 3), 0);
    EXPECT_EQ(core.VKSendAkeysSync_KB(0, nullptr, 3), 0);
    EXPECT_EQ(core.VKSendAkeysSeq_KB(0, nullptr, 3), 0);
    EXPECT_EQ(core.VKSendWinMakeCodeAsync_KB(0, nullptr, 3), 0);
    EXPECT_EQ(core.VKSendWinMakeCodeSync_KB(0, nullptr, 3), 0);
    EXPECT_EQ(core.VKSendMsVirtualKeyAsync_KB(0, nullptr, 3), 0);
    EXPECT_EQ(core.VKSendMsVirtualKeySync_KB(0, nullptr, 3), 0);
    EXPECT_TRUE(os.calls.empty());
}

TEST_F(KeyboardTest, SyncFormsPressAllThenReleaseInReverseUpToSix) {
    Ready();
    const uint16_t codes[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0};
    const uint8_t vks[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0};
    const char* text = "abcdefg";
    EXPECT_EQ(core.VKSendAkeysSync_KB(0, Text(text), 7), 0);
    EXPECT_EQ(core.VKSendAkeysSync_KB(0, Text(text), 0), 0);
    EXPECT_EQ(core.VKSendWinMakeCodeSync_KB(0, codes, 0), 0);
    EXPECT_EQ(core.VKSendMsVirtualKeySync_KB(0, vks, 7), 0);
    EXPECT_TRUE(crelink.writes.empty());

    const std::vector<Bytes> six = {KeyboardReport({4}),
                                    KeyboardReport({4, 5}),
                                    KeyboardReport({4, 5, 6}),
                                    KeyboardReport({4, 5, 6, 7}),
                                    KeyboardReport({4, 5, 6, 7, 8}),
                                    KeyboardReport({4, 5, 6, 7, 8, 9}),
                                    KeyboardReport({4, 5, 6, 7, 8}),
                                    KeyboardReport({4, 5, 6, 7}),
                                    KeyboardReport({4, 5, 6}),
                                    KeyboardReport({4, 5}),
                                    KeyboardReport({4}),
                                    KeyboardReport({})};
    EXPECT_EQ(core.VKSendAkeysSync_KB(0, Text(text), 6), 1);
    EXPECT_EQ(crelink.Reports(), six);
    crelink.writes.clear();
    EXPECT_EQ(core.VKSendWinMakeCodeSync_KB(0, codes, 6), 1);
    EXPECT_EQ(crelink.Reports(), six);
    crelink.writes.clear();
    EXPECT_EQ(core.VKSendMsVirtualKeySync_KB(0, vks, 6), 1);
    EXPECT_EQ(crelink.Reports(), six);
}

TEST_F(KeyboardTest, TypingAddsShiftAndNumLockWhereNeeded) {
    core.SetKbMakeType(kMakePostMessage);
    struct Case {
        const char* what;
        const char* text;
        int16_t caps, num;
        std::vector<Stroke> strokes;
    };
    const Stroke shiftDown{0x2A, false}, shiftUp{0x2A, true}, numDown{0x145, false}, numUp{0x145, true};
    const Case cases[] = {
        {"aB, Caps Lock off",
         "aB",
         0,
         0,
         {{0x1E, false}, {0x1E, true}, shiftDown, {0x30, false}, {0x30, true}, shiftUp}},
        {"aB, Caps Lock on",
         "aB",
         1,
         0,
         {shiftDown, {0x1E, false}, {0x1E, true}, shiftUp, {0x30, false}, {0x30, true}}},
        {"symbols", "1!", 0, 0, {{0x02, false}, {0x02, true}, shiftDown, {0x02, false}, {0x02, true}, shiftUp}},
        {"keypad 5, Num Lock off", "\xD5", 0, 0, {numDown, numUp, {0x4C, false}, {0x4C, true}, numDown, numUp}},
        {"keypad 5, Num Lock on", "\xD5", 0, 1, {{0x4C, false}, {0x4C, true}}},
        {"Num * needs no Num Lock", "\xDA", 0, 0, {{0x37, false}, {0x37, true}}},
        // Only the toggle bit counts, not the "held" bit of the key state.
        {"Caps Lock held, not on", "a", static_cast<int16_t>(0x8000), 0, {{0x1E, false}, {0x1E, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os.calls.clear();
        os.capsLock = c.caps;
        os.numLock = c.num;
        EXPECT_EQ(core.VKSendAkeysSeq_KB(0, Text(c.text), 0), 1);
        EXPECT_EQ(Posted(), c.strokes);
    }
}

TEST_F(KeyboardTest, TypingResultIsTheLastDispatch) {
    Ready();
    crelink.scriptedWriteResults = {1, 1, 1, 0}; // Shift down, B down, B up, Shift up
    EXPECT_EQ(core.VKSendAkeysSeq_KB(0, Text("B"), 1), 0);
    crelink.scriptedWriteResults = {0, 0, 0, 1};
    EXPECT_EQ(core.VKSendAkeysSeq_KB(0, Text("B"), 1), 1);
}

TEST_F(KeyboardTest, ShortFormsUseTheKeyboardHandle) {
    core.SetKbMakeType(kMakeSendMessage);
    core.BackInKbSetHandle(0x777);
    EXPECT_EQ(core.KeyPress(0x41, 2), 1);
    EXPECT_EQ(core.KeyDown(0x41, 1), 0); // always 0
    EXPECT_EQ(core.KeyUp(0x41, 1), 1);
    const auto sent = os.Of(OsCall::Send);
    ASSERT_EQ(sent.size(), 6u);
    for (const auto& c : sent) EXPECT_EQ(c.a, 0x777u);
    EXPECT_EQ(sent[4].b, 0x100u);
    EXPECT_EQ(sent[5].b, 0x101u);
    os.calls.clear();
    EXPECT_EQ(core.KeyPress(0x41, 0), 0);
    EXPECT_EQ(core.KeyUp(0x41, -1), 0);
    EXPECT_EQ(core.KeyDown(0x41, 0), 0);
    EXPECT_TRUE(os.calls.empty());
}

TEST_F(KeyboardTest, DisplayNames) {
    struct Case {
        uint16_t code;
        uint32_t status;
        uint32_t capacity;
        std::u16string name;
    };
    const Case cases[] = {
        {0x01E, 0x0000, 32, u"a"},          {0x01E, 0x0002, 32, u"A"},
        {0x01E, 0x0020, 32, u"A"},          {0x01E, 0x0200, 32, u"A"},
        {0x01E, 0x0202, 32, u"a"},          {0x047, 0x0100, 32, u"Num 7"},
        {0x047, 0x0102, 32, u"Num Home"},   {0x047, 0x0000, 32, u"Num Home"},
        {0x002, 0x0022, 32, u"!"},          {0x059, 0x0000, 32, u"Unknown key: 059"},
        {0x11D, 0x0000, 5, u"Righ"}, // 10 characters into 5
        {0x11D, 0x0000, 11, u"Right Ctrl"}, {0x11D, 0x0000, 1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.status << " " << c.capacity);
        std::u16string buffer(40, u'#');
        EXPECT_EQ(core.AppKbWinMakeCodeAndStatus22String(c.code, c.status, buffer.data(), c.capacity), 1);
        EXPECT_EQ(buffer.substr(0, c.name.size() + 1), c.name + u'\0');
        EXPECT_EQ(buffer[c.capacity], u'#'); // nothing past the capacity
    }
    std::u16string buffer(8, u'#');
    EXPECT_EQ(core.AppKbWinMakeCodeAndStatus22String(0x01E, 0, buffer.data(), 0), 1);
    EXPECT_EQ(buffer, std::u16string(8, u'#'));
    const KeyStroke home{0x47, kStrokeE0}, pad{0x47, 0};
    EXPECT_EQ(core.AppKbVkSendKeyAndStatus2String(&home, 0, buffer.data(), 8), 1);
    EXPECT_EQ(buffer.substr(0, 5), std::u16string(u"Home\0", 5));
    EXPECT_EQ(core.AppKbVkSendKeyAndStatus2String(&pad, 0x100, buffer.data(), 8), 1);
    EXPECT_EQ(buffer.substr(0, 6), std::u16string(u"Num 7\0", 6));
    EXPECT_EQ(core.AppKbVkSendKeyAndStatus2String(nullptr, 0, buffer.data(), 8), 0);
    EXPECT_EQ(core.AppKbVkSendKeyAndStatus2String(&home, 0, nullptr, 8), 0);
    EXPECT_EQ(core.AppKbWinMakeCodeAndStatus22String(0x01E, 0, nullptr, 8), 0);
    // A caller asking with no room and no buffer is told yes: nothing is written either way.
    EXPECT_EQ(core.AppKbWinMakeCodeAndStatus22String(0x01E, 0, nullptr, 0), 1);
    EXPECT_EQ(core.AppKbVkSendKeyAndStatus2String(&home, 0, nullptr, 0), 1);
}

} // namespace
} // namespace tw3::test
