#include <algorithm>

#include "tests/injection/fixture.h"

namespace tw3::test {
namespace {

constexpr char16_t kBoxTail[] = u" type in this version!\r\nPlease contact to your producers!|AppMouse";

class MouseTest : public InjectionTest {
protected:
    int32_t Act(uint16_t kind, uint16_t mode, uint16_t target, int32_t x = 0, int32_t y = 0) {
        const MouseAction action{kind, 0, mode, target, x, y};
        return core.VKSendKeyAction_MU(0, &action);
    }
    int32_t Event(uint16_t flags, uint16_t buttons, int16_t data = 0, int32_t x = 0, int32_t y = 0) {
        const MouseEvent event{0, flags, buttons, data, x, y};
        return core.VKSendKeyEx_MU(0, &event);
    }
    // Button state byte of every report written so far.
    std::vector<int> ButtonStates() const {
        std::vector<int> out;
        for (const auto& r : crelink.Reports()) out.push_back(r[2]);
        return out;
    }
};

TEST_F(MouseTest, ClickMaskPressesInOrderAndReleasesInReverse) {
    Ready();
    EXPECT_EQ(Act(1, 1, 0x1F), 1);
    EXPECT_EQ(ButtonStates(), (std::vector<int>{0x01, 0x03, 0x07, 0x0F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00}));
    for (const auto& r : crelink.Reports())
        EXPECT_TRUE(std::all_of(r.begin() + 3, r.end(), [](uint8_t b) { return b == 0; }));

    core.SetMuMakeType(kMakeInputFunctions);
    EXPECT_EQ(Act(1, 1, 0x1F), 1);
    std::vector<std::pair<uint32_t, uint32_t>> events;
    for (const auto& c : os.Of(OsCall::Mouse)) events.push_back({c.a, c.d});
    EXPECT_EQ(events, (std::vector<std::pair<uint32_t, uint32_t>>{{kMouseLeftDown, 0},
                                                                  {kMouseRightDown, 0},
                                                                  {kMouseMiddleDown, 0},
                                                                  {kMouseXDown, 1},
                                                                  {kMouseXDown, 2},
                                                                  {kMouseXUp, 2},
                                                                  {kMouseXUp, 1},
                                                                  {kMouseMiddleUp, 0},
                                                                  {kMouseRightUp, 0},
                                                                  {kMouseLeftUp, 0}}));

    crelink.writes.clear();
    os.calls.clear();
    EXPECT_EQ(Act(1, 1, 0), 0);    // no button named
    EXPECT_EQ(Act(1, 2, 0x20), 0); // only five buttons exist
    EXPECT_TRUE(os.calls.empty());
    EXPECT_TRUE(crelink.writes.empty());
}

TEST_F(MouseTest, EventWriterReportsAndDelays) {
    Ready();
    core.BackInMouSetDelayTime(1, 2, 3, 4);
    struct Case {
        const char* what;
        MouseEvent event;
        Bytes report;
        uint32_t delay;
    };
    const Case cases[] = {
        {"absolute move", {0, 1, 0, 0, 65536, 1}, MouseReport(0, 0, 32768, 1), 1},
        {"absolute move, odd", {0, 3, 0, 0, 3414, 12137}, MouseReport(0, 0, 1707, 6069), 1},
        {"relative move is written as it is", {0, 0, 0, 0, -5, 7}, MouseReport(0, 0, 0xFFFB, 7), 1},
        {"left press", {0, 0, 0x001, 0, 0, 0}, MouseReport(1, 0, 0, 0), 2},
        {"button 5 press", {0, 0, 0x100, 0, 0, 0}, MouseReport(0x11, 0, 0, 0), 2},
        {"combined flags change nothing", {0, 0, 0x003, 0, 0, 0}, MouseReport(0x11, 0, 0, 0), 3},
        {"wheel down two notches", {0, 0, 0x400, -240, 0, 0}, MouseReport(0x11, -2, 0, 0), 4},
        {"wheel, part of a notch", {0, 0, 0x400, 119, 0, 0}, MouseReport(0x11, 0, 0, 0), 4},
        {"move keeps the held buttons", {0, 1, 0, 0, 99, 99}, MouseReport(0x11, 0, 50, 50), 1},
        {"left release", {0, 0, 0x002, 0, 0, 0}, MouseReport(0x10, 0, 0, 0), 3},
        {"button 5 release", {0, 0, 0x200, 0, 0, 0}, MouseReport(0, 0, 0, 0), 3},
        {"unknown flags", {0, 0, 0x800, 0, 0, 0}, MouseReport(0, 0, 0, 0), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        crelink.writes.clear();
        os.calls.clear();
        EXPECT_EQ(core.VKSendKeyEx_MU(0, &c.event), 1);
        EXPECT_EQ(crelink.Reports(), (std::vector<Bytes>{c.report}));
        EXPECT_EQ(os.calls, (std::vector<OsCall>{{OsCall::Sleep, c.delay}}));
    }
    EXPECT_EQ(core.VKSendKeyEx_MU(0, nullptr), 0);
}

TEST_F(MouseTest, OtherMakeTypesWriteNothingButKeepTheDelays) {
    Ready();
    core.BackInMouSetDelayTime(1, 2, 3, 4);
    for (int32_t type : {int32_t{kMakeInputFunctions}, int32_t{kMakePostMessage}, int32_t{9}}) {
        SCOPED_TRACE(type);
        core.SetMuMakeType(type);
        os.calls.clear();
        // The event writer alone: no emission step, so no mouse_event and no message box.
        EXPECT_EQ(Event(0, 0x001), 1);
        EXPECT_EQ(os.calls, (std::vector<OsCall>{{OsCall::Sleep, 2}}));
        EXPECT_TRUE(crelink.writes.empty());
        EXPECT_EQ(core.ButtonState(), 0);
    }
}

TEST_F(MouseTest, MessageMakeTypesShowABoxPerEvent) {
    Ready();
    core.BackInMouSetDelayTime(6, 0, 0, 0);
    core.SetMuMakeType(kMakePostMessage);
    EXPECT_EQ(Act(0, 1, 1, 1919, 0), 0);
    const auto boxes = os.Of(OsCall::Box);
    ASSERT_EQ(boxes.size(), 32u);
    EXPECT_EQ(boxes[0].text, std::u16string(u"Can't simulate mouse PostMessage") + kBoxTail);
    EXPECT_EQ(os.Of(OsCall::Sleep).size(), 32u); // the writer still waits
    EXPECT_TRUE(crelink.writes.empty());

    os.calls.clear();
    core.SetMuMakeType(kMakeSendMessage);
    EXPECT_EQ(core.LeftClick(1), 0);
    EXPECT_EQ(os.calls,
              (std::vector<OsCall>{
                  {OsCall::Box, 0, 0, 0, 0, std::u16string(u"Can't simulate mouse SendMessage") + kBoxTail},
                  {OsCall::Box, 0, 0, 0, 0, std::u16string(u"Can't simulate mouse SendMessage") + kBoxTail}}));
}

TEST_F(MouseTest, UnavailablePathStylesShowTheirBox) {
    Ready();
    const std::pair<uint16_t, const char16_t*> styles[] = {{3, u"[Line]"}, {4, u"[Human]"}, {5, u"[Adjust]"}};
    for (auto [style, name] : styles) {
        os.calls.clear();
        EXPECT_EQ(Act(3, style, 1, 500, 500), 0);
        EXPECT_EQ(os.calls, (std::vector<OsCall>{{OsCall::Box, 0, 0, 0, 0,
                                                  std::u16string(u"Can't simulate mouse ") + name + kBoxTail}}));
    }
    os.calls.clear();
    EXPECT_EQ(Act(3, 7, 1, 500, 500), 0);
    EXPECT_TRUE(os.calls.empty());
    EXPECT_TRUE(crelink.writes.empty());
}

TEST_F(MouseTest, MovesTargetPixelsInsideTheArea) {
    Ready();
    os.cursor = {100, 200};
    EXPECT_EQ(core.MoveR(0, 0), 1);
    EXPECT_TRUE(crelink.writes.empty());
    struct Case {
        const char* what;
        MouseAction action;
        Bytes report;
    };
    const Case cases[] = {
        {"to the pointer's own position", {3, 0, 0, 1, 100, 200}, MouseReport(0, 0, 1707, 6069)},
        {"beyond the right edge", {3, 0, 0, 1, 5000, 300}, MouseReport(0, 0, 32751, 9103)},
        {"above and left of the screen", {0, 0, 0, 1, -50, -50}, MouseReport(0, 0, 1, 1)},
        {"relative, cut at the bottom edge", {3, 0, 0, 0, 0, 5000}, MouseReport(0, 0, 1707, 32738)},
        {"relative, to the corner", {0, 0, 0, 0, -100, -200}, MouseReport(0, 0, 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        crelink.writes.clear();
        EXPECT_EQ(core.VKSendKeyAction_MU(0, &c.action), 1);
        EXPECT_EQ(crelink.Reports(), (std::vector<Bytes>{c.report}));
    }
}

TEST_F(MouseTest, VirtualDesktopMovesCountFromItsOrigin) {
    Ready();
    os.virtualLeft = -1280;
    os.virtualWidth = 3200;
    os.cursor = {-1000, 0};
    core.SetMuMakeType(kMakeInputFunctions);
    EXPECT_EQ(core.MoveTo(-1280, 0), 1); // screen position: the desktop's first column
    EXPECT_EQ(core.MoveTo(9999, 0), 1);  // its last column
    EXPECT_EQ(Act(3, 0, 2, 0, 0), 1);    // counted from the origin already
    EXPECT_EQ(Act(0, 0, 1, 0, 0), 1);    // primary screen: no origin, no desktop flag
    const uint32_t desk = kMouseMove | kMouseAbsolute | kMouseVirtualDesk;
    EXPECT_EQ(os.calls, (std::vector<OsCall>{{OsCall::Mouse, desk, 1, 1, 0},
                                             {OsCall::Mouse, desk, 3199 * 65536 / 3200 + 1, 1, 0},
                                             {OsCall::Mouse, desk, 1, 1, 0},
                                             {OsCall::Mouse, kMouseMove | kMouseAbsolute, 1, 1, 0}}));
}

TEST_F(MouseTest, FixedPathTakes32Steps) {
    Ready();
    core.SetMuMakeType(kMakeInputFunctions);
    EXPECT_EQ(Act(0, 1, 1, 1919, 0), 1);
    const auto moves = os.Of(OsCall::Mouse);
    ASSERT_EQ(moves.size(), 32u);
    for (int k = 1; k <= 31; ++k) EXPECT_EQ(moves[k - 1].b, 1u + 2046u * k) << k; // 65501 / 32 = 2046
    EXPECT_EQ(moves[31].b, 65502u);
    for (const auto& m : moves) EXPECT_EQ(m.c, 1u);
}

TEST_F(MouseTest, ComputedPathStepCount) {
    struct Case {
        int64_t span, distance;
        int steps;
    };
    const Case cases[] = {{1920, 1000, 25}, {1920, 100, 9}, {1920, 1919, 32}, {1920, 0, 1},
                          {256, 10, 32},    {256, 255, 32}, {200, 199, 25},   {4, 3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Injector::PathSteps(c.span, c.distance), c.steps) << c.span << " " << c.distance;

    Ready();
    EXPECT_EQ(Act(0, 2, 1, 1000, 0), 1);
    EXPECT_EQ(crelink.writes.size(), 25u);
    crelink.writes.clear();
    EXPECT_EQ(Act(0, 2, 1, 1000, 100), 1); // diagonal: the larger distance counts
    EXPECT_EQ(crelink.writes.size(), 25u);
    // Vertical major axis: the span is the height.
    crelink.writes.clear();
    os.cursor = {1000, 0};
    os.screenHeight = 200;
    EXPECT_EQ(Act(0, 2, 1, 1000, 150), 1);
    EXPECT_EQ(crelink.writes.size(), 25u);
}

TEST_F(MouseTest, DitherStaysOnScreenAndNeverMovesTheTarget) {
    Ready();
    EXPECT_EQ(Act(0, 2, 1, 1919, 0), 1);
    const auto plain = crelink.Reports();
    crelink.writes.clear();
    os.cursor = {0, 0};
    EXPECT_EQ(Act(0, 6, 1, 1919, 0), 1); // factor 0: the same path
    EXPECT_EQ(crelink.Reports(), plain);

    core.SetMuMakeType(kMakeInputFunctions);
    core.BackInMuSetDitherFactor(2048);
    os.counterStep = 0; // every draw is the lowest offset, -(a - 1) = -16367 for steps of 2046
    EXPECT_EQ(Act(0, 6, 1, 1919, 0), 1);
    auto moves = os.Of(OsCall::Mouse);
    ASSERT_EQ(moves.size(), 32u);
    EXPECT_EQ(moves[0].b, 14321u); // 2047 - 16367 reflected at 1
    EXPECT_EQ(moves[0].c, 16367u); // 1 - 16367 reflected at 1
    EXPECT_EQ(moves[31].b, 65502u);
    EXPECT_EQ(moves[31].c, 1u);

    os.calls.clear();
    os.cursor = {1919, 0};
    os.counterStep = 32734; // the highest offset, +16367
    EXPECT_EQ(Act(0, 6, 1, 0, 0), 1);
    moves = os.Of(OsCall::Mouse);
    ASSERT_EQ(moves.size(), 32u);
    EXPECT_EQ(moves[0].b, 51247u); // 63456 + 16367 reflected at 65535
    EXPECT_EQ(moves[31].b, 1u);
    for (const auto& m : moves) {
        EXPECT_GE(static_cast<int32_t>(m.b), 1);
        EXPECT_LE(static_cast<int32_t>(m.b), 65535);
    }
}

TEST_F(MouseTest, WheelLimitsAndAmounts) {
    Ready();
    EXPECT_EQ(core.MouseWheel(274), 0);
    EXPECT_EQ(core.MouseWheel(-274), 0);
    EXPECT_TRUE(crelink.writes.empty());
    EXPECT_EQ(core.MouseWheel(-273), 1);
    EXPECT_EQ(core.MouseWheel(273), 1);
    EXPECT_EQ(Act(2, 3, 0), 1);
    EXPECT_EQ(crelink.Reports(),
              (std::vector<Bytes>{MouseReport(0, -273, 0, 0), MouseReport(0, 273, 0, 0), MouseReport(0, 3, 0, 0)}));
    core.SetMuMakeType(kMakeInputFunctions);
    EXPECT_EQ(core.MouseWheel(-273), 1);
    EXPECT_EQ(os.calls, (std::vector<OsCall>{{OsCall::Mouse, kMouseWheel, 0, 0, static_cast<uint32_t>(-32760)}}));
}

TEST_F(MouseTest, RepeatFormsAndHeldButtons) {
    Ready();
    EXPECT_EQ(core.LeftClick(0), 0);
    EXPECT_EQ(core.RightClick(-1), 0);
    EXPECT_TRUE(crelink.writes.empty());
    EXPECT_EQ(core.RightClick(2), 1);
    EXPECT_EQ(core.MiddleClick(1), 1);
    EXPECT_EQ(core.LeftDown(1), 1);
    EXPECT_EQ(core.RightDown(1), 1);
    EXPECT_EQ(core.RightUp(1), 1);
    EXPECT_EQ(ButtonStates(), (std::vector<int>{2, 0, 2, 0, 4, 0, 1, 3, 1}));
    // A button held through the device stays held across End and Init, moves included.
    core.End();
    Ready();
    os.cursor = {10, 10};
    EXPECT_EQ(core.MoveR(5, 0), 1);
    EXPECT_EQ(crelink.writes.at(0).data[2], 1);
    EXPECT_EQ(core.LeftUp(1), 1);
    EXPECT_EQ(core.ButtonState(), 0);

    // The double click answers with its pair's first click.
    crelink.scriptedWriteResults = {1, 1, 0, 0};
    EXPECT_EQ(core.LeftDoubleClick(1), 1);
    crelink.scriptedWriteResults = {1, 1, 1, 1, 1, 0, 1, 1};
    EXPECT_EQ(core.LeftDoubleClick(2), 0);
    EXPECT_EQ(core.LeftDoubleClick(0), 0);
}

} // namespace
} // namespace tw3::test
