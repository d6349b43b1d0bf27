// Usages back to keys, and reports into the events Windows would make of them.
#include <gtest/gtest.h>

#include <vector>

#include "common/records.h"
#include "keycodes/key_code.h"
#include "keycodes/key_tables.h"
#include "libs/crelink/input_translation.h"

namespace tw3::crelink {
namespace {

using Bytes = std::vector<uint8_t>;

KeyCode CodeOf(const KeyInfo& k) { return static_cast<KeyCode>(k.scan + (k.extended ? kCodeE0 : 0)); }

InputEvent Key(uint16_t scan, bool extended, uint8_t vk, bool release) {
    return InputEvent::KeyEvent(KeyInfo{scan, extended, vk, 0}, release, true);
}
InputEvent Down(uint16_t scan, uint8_t vk, bool extended = false) { return Key(scan, extended, vk, false); }
InputEvent Up(uint16_t scan, uint8_t vk, bool extended = false) { return Key(scan, extended, vk, true); }

Bytes KeyboardReport(std::initializer_list<uint8_t> usages) {
    Bytes r(30, 0);
    r[0] = kInjectKeyboard;
    size_t i = 1;
    for (uint8_t u : usages) r[i++] = u;
    return r;
}

Bytes MouseReport(uint8_t buttons, int16_t wheel, uint16_t x, uint16_t y) {
    Bytes r(30, 0);
    r[0] = kInjectMouse;
    r[1] = buttons;
    r[2] = static_cast<uint8_t>(wheel & 0xFF);
    r[3] = static_cast<uint8_t>((wheel >> 8) & 0xFF);
    r[4] = static_cast<uint8_t>(x & 0xFF);
    r[5] = static_cast<uint8_t>(x >> 8);
    r[6] = static_cast<uint8_t>(y & 0xFF);
    r[7] = static_cast<uint8_t>(y >> 8);
    return r;
}

Bytes ConsumerReport(uint16_t usage) {
    Bytes r(30, 0);
    r[0] = kInjectConsumer;
    r[1] = static_cast<uint8_t>(usage & 0xFF);
    r[2] = static_cast<uint8_t>(usage >> 8);
    return r;
}

// Every key the injection library can put into a keyboard or consumer report comes back as the key
// the suite's key code names: the translation is the inverse of the key identity table.
TEST(ReportTranslationTest, EveryUsageTheInjectionLibraryWritesComesBackAsItsKey) {
    const KeyIdentityTable& table = InjectionKeyTable();
    for (int slot = 0; slot < 256; ++slot) {
        const KeyIdentityRow& row = table[slot];
        const KeyCode code = CodeOfSlot(static_cast<KeySlot>(slot));
        const uint8_t u = row.usageClass;
        if (!row.name || u == kUsageNone || u == kUsageNoneAlt || (u >= kUsageSystemFirst && u <= kUsageSystemLast))
            continue;
        SCOPED_TRACE(testing::Message() << "key code 0x" << std::hex << code << " usage class 0x" << int(u));
        const KeyInfo* key = nullptr;
        if (u >= kUsageConsumerFirst && u <= kUsageConsumerLast) {
            if (ConsumerUsageOf(u) == 0) continue; // Zoom, Word, Excel: no report at all
            key = ConsumerUsageKey(ConsumerUsageOf(u));
        } else {
            key = KeyboardUsageKey(u);
        }
        ASSERT_NE(key, nullptr);
        // Rows that share a usage with another key come back as that key.
        const bool alias = code == 0x146 /* Break: Pause */ || code == 0x054 /* Sys Req: Print Screen */ ||
                           code == 0x136 /* the second Right Shift row */;
        if (!alias) {
            EXPECT_EQ(CodeOf(*key), code);
        }
    }
}

TEST(ReportTranslationTest, KeysThatNeedMoreThanTheirScanCode) {
    struct Case {
        uint8_t usage;
        uint16_t scan;
        bool extended;
        uint8_t vkNumLockOn, vkNumLockOff;
    };
    const Case cases[] = {
        {0x04, 0x1E, false, 'A', 'A'},   // a
        {0x27, 0x0B, false, '0', '0'},   // 0
        {0x46, 0x37, true, 0x2C, 0x2C},  // Print Screen
        {0x48, 0x45, false, 0x13, 0x13}, // Pause: scan 45 without E0, told apart by its virtual key
        {0x53, 0x45, true, 0x90, 0x90},  // Num Lock
        {0x58, 0x1C, true, 0x0D, 0x0D},  // Num Enter
        {0x59, 0x4F, false, 0x61, 0x23}, // Num 1 / End
        {0x63, 0x53, false, 0x6E, 0x2E}, // Num . / Delete
        {0x5D, 0x4C, false, 0x65, 0x0C}, // Num 5 / Clear
        {0xE4, 0x1D, true, 0x11, 0x11},  // Right Ctrl
        {0xE5, 0x36, false, 0x10, 0x10}, // Right Shift
        {0xE7, 0x5C, true, 0x5C, 0x5C},  // Right Win
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "usage 0x" << std::hex << int(c.usage));
        const KeyInfo* key = KeyboardUsageKey(c.usage);
        ASSERT_NE(key, nullptr);
        const InputEvent on = InputEvent::KeyEvent(*key, false, true);
        const InputEvent off = InputEvent::KeyEvent(*key, false, false);
        EXPECT_EQ(on.scan, c.scan);
        EXPECT_EQ(on.extended, c.extended);
        EXPECT_EQ(on.vk, c.vkNumLockOn);
        EXPECT_EQ(off.vk, c.vkNumLockOff);
    }
    for (uint8_t none : {0x00, 0x01, 0x02, 0x03, 0x66, 0xA5, 0xE8, 0xFF}) EXPECT_EQ(KeyboardUsageKey(none), nullptr);
    EXPECT_EQ(ConsumerUsageKey(0), nullptr);
    EXPECT_EQ(ConsumerUsageKey(0x0001), nullptr);
}

TEST(ReportTranslationTest, KeyboardReportsBecomeTheChangesSinceTheLastOne) {
    ReportTranslator t;
    struct Step {
        const char* what;
        Bytes report;
        std::vector<InputEvent> events;
        Bytes held;
    };
    const Step steps[] = {
        {"Shift", KeyboardReport({0xE1}), {Down(0x2A, 0x10)}, {0xE1}},
        {"Shift and B", KeyboardReport({0xE1, 0x05}), {Down(0x30, 'B')}, {0xE1, 0x05}},
        {"a repeated report", KeyboardReport({0xE1, 0x05}), {}, {0xE1, 0x05}},
        {"roll-over says nothing", KeyboardReport({0x01, 0x01, 0x01}), {}, {0xE1, 0x05}},
        {"unknown and repeated usages", KeyboardReport({0xE1, 0x05, 0xA5, 0x05}), {}, {0xE1, 0x05}},
        {"B let go, Up pressed", KeyboardReport({0xE1, 0x52}), {Up(0x30, 'B'), Down(0x48, 0x26, true)}, {0xE1, 0x52}},
        {"all at once, last pressed first", KeyboardReport({}), {Up(0x48, 0x26, true), Up(0x2A, 0x10)}, {}},
        {"two in one report, in array order",
         KeyboardReport({0x0B, 0x0C}),
         {Down(0x23, 'H'), Down(0x17, 'I')},
         {0x0B, 0x0C}},
        {"the later key stays, the earlier goes", KeyboardReport({0x0C}), {Up(0x23, 'H')}, {0x0C}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(t.Translate(s.report.data(), s.report.size(), true), s.events);
        EXPECT_EQ(t.HeldUsages(), s.held);
    }
    // The 28th slot counts; a report cut short reads as zeros behind it.
    Bytes full = KeyboardReport({});
    full[28] = 0x04;
    EXPECT_EQ(t.Translate(full.data(), full.size(), true), (std::vector<InputEvent>{Up(0x17, 'I'), Down(0x1E, 'A')}));
    const Bytes shortReport = {kInjectKeyboard, 0x04};
    EXPECT_EQ(t.Translate(shortReport.data(), shortReport.size(), true), std::vector<InputEvent>{});
}

TEST(ReportTranslationTest, ConsumerReportsPressOneKeyAtATime) {
    ReportTranslator t;
    auto run = [&](uint16_t usage) {
        const Bytes r = ConsumerReport(usage);
        return t.Translate(r.data(), r.size(), true);
    };
    EXPECT_EQ(run(0x00E2), std::vector<InputEvent>{Down(0x20, 0xAD, true)}); // Mute
    EXPECT_EQ(run(0x00E2), std::vector<InputEvent>{});
    EXPECT_EQ(run(0x00E9), (std::vector<InputEvent>{Up(0x20, 0xAD, true), Down(0x30, 0xAF, true)}));
    EXPECT_EQ(run(0x0001), std::vector<InputEvent>{Up(0x30, 0xAF, true)}) << "an unknown usage is no key";
    EXPECT_EQ(run(0), std::vector<InputEvent>{});
}

TEST(ReportTranslationTest, MouseReportsMoveClickAndTurn) {
    ReportTranslator t;
    auto run = [&](uint8_t buttons, int16_t wheel, uint16_t x, uint16_t y) {
        const Bytes r = MouseReport(buttons, wheel, x, y);
        return t.Translate(r.data(), r.size(), true);
    };
    using E = InputEvent;
    // The injection library writes 1..32768; the system's range is 0..65535.
    EXPECT_EQ(run(0, 0, 1, 32767), std::vector<E>{E::MoveEvent(2, 65535)});
    EXPECT_EQ(run(0, 0, 32768, 16384), std::vector<E>{E::MoveEvent(65535, 32769)});
    EXPECT_EQ(run(0, 0, 0, 0), std::vector<E>{}) << "no position, no move";
    EXPECT_EQ(run(0x01, 0, 0, 0), std::vector<E>{E::ButtonEvent(MouseButton::Left, false)});
    EXPECT_EQ(run(0x1F, 0, 0, 0),
              (std::vector<E>{E::ButtonEvent(MouseButton::Right, false), E::ButtonEvent(MouseButton::Middle, false),
                              E::ButtonEvent(MouseButton::X1, false), E::ButtonEvent(MouseButton::X2, false)}));
    // A button held stays set in a move report: the move comes first, then what changed.
    EXPECT_EQ(run(0x01, 0, 100, 200),
              (std::vector<E>{E::MoveEvent(200, 400), E::ButtonEvent(MouseButton::Right, true),
                              E::ButtonEvent(MouseButton::Middle, true), E::ButtonEvent(MouseButton::X1, true),
                              E::ButtonEvent(MouseButton::X2, true)}));
    EXPECT_EQ(run(0x01, -273, 0, 0), std::vector<E>{E::WheelEvent(-32760)});
    EXPECT_EQ(run(0x01, 2, 0, 0), std::vector<E>{E::WheelEvent(240)});

    const Bytes key = KeyboardReport({0x04, 0xE0});
    t.Translate(key.data(), key.size(), true);
    const Bytes mute = ConsumerReport(0x00E2);
    t.Translate(mute.data(), mute.size(), true);
    EXPECT_EQ(t.ReleaseAll(true), (std::vector<E>{Up(0x1D, 0x11), Up(0x1E, 'A'), Up(0x20, 0xAD, true),
                                                  E::ButtonEvent(MouseButton::Left, true)}));
    EXPECT_EQ(t.ReleaseAll(true), std::vector<E>{});
}

TEST(ReportTranslationTest, TheRelativeMouseMovesByItsCountsWithButtonsOfItsOwn) {
    ReportTranslator t;
    using E = InputEvent;
    auto run = [&](uint8_t id, uint8_t buttons, int16_t wheel, int16_t x, int16_t y) {
        Bytes r = MouseReport(buttons, wheel, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        r[0] = id;
        return t.Translate(r.data(), r.size(), true);
    };
    EXPECT_EQ(run(kInjectRelativeMouse, 0, 0, -5, 7), std::vector<E>{E::RelativeMoveEvent(-5, 7)});
    EXPECT_EQ(run(kInjectRelativeMouse, 0, 0, 0, 0), std::vector<E>{});
    EXPECT_EQ(
        run(kInjectRelativeMouse, 0x02, 1, 300, 0),
        (std::vector<E>{E::RelativeMoveEvent(300, 0), E::ButtonEvent(MouseButton::Right, false), E::WheelEvent(120)}));
    // The absolute mouse is another collection: its buttons are not the relative one's.
    EXPECT_EQ(run(kInjectMouse, 0x00, 0, 0, 0), std::vector<E>{});
    EXPECT_EQ(run(kInjectMouse, 0x02, 0, 0, 0), std::vector<E>{E::ButtonEvent(MouseButton::Right, false)});
    EXPECT_EQ(t.ReleaseAll(true),
              (std::vector<E>{E::ButtonEvent(MouseButton::Right, true), E::ButtonEvent(MouseButton::Right, true)}));
}

TEST(ReportTranslationTest, SystemControlAsksOnceEachTimeAUsageGoesUp) {
    ReportTranslator t;
    using E = InputEvent;
    auto run = [&](uint8_t bits) {
        const Bytes r = {kInjectSystemControl, bits};
        return t.Translate(r.data(), r.size(), true);
    };
    EXPECT_EQ(run(0x02), std::vector<E>{E::SystemEvent(SystemRequest::Sleep)});
    EXPECT_EQ(run(0x02), std::vector<E>{}) << "held, it asks nothing more";
    EXPECT_EQ(run(0x07),
              (std::vector<E>{E::SystemEvent(SystemRequest::PowerDown), E::SystemEvent(SystemRequest::WakeUp)}));
    EXPECT_EQ(run(0xF8), std::vector<E>{}) << "the padding bits are no usages";
    EXPECT_EQ(run(0x01), std::vector<E>{E::SystemEvent(SystemRequest::PowerDown)});
}

TEST(ReportTranslationTest, ReportsOfNoInputCollectionAreIgnored) {
    ReportTranslator t;
    for (uint8_t id : {0, 6, 7, 0xFF}) {
        Bytes r(30, 0x11);
        r[0] = id;
        EXPECT_TRUE(t.Translate(r.data(), r.size(), true).empty()) << int(id);
    }
    EXPECT_TRUE(t.Translate(nullptr, 30, true).empty());
}

} // namespace
} // namespace tw3::crelink
