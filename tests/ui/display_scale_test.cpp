#include "client/ui/model/display_scale.h"
#include "client/ui/model/rotated_text.h"

#include <gtest/gtest.h>

namespace tw3::ui {
namespace {

TEST(DisplayScale, DpiPicksTheNearestPaintedScale) {
    const struct {
        int dpi, percent;
    } cases[] = {
        {96, 100},  {120, 125}, {144, 150},    {168, 175}, {192, 200}, // the scales themselves
        {107, 100}, {109, 125}, {131, 125},    {133, 150}, {179, 175}, // nearer one side
        {108, 125}, {132, 150}, {156, 175},    {180, 200},             // halfway takes the larger
        {72, 100},  {1, 100},   {0, 100},      {-96, 100},             // below 96 or unknown
        {240, 200}, {288, 200}, {100000, 200},                         // beyond 200 %
    };
    for (const auto& c : cases) EXPECT_EQ(ScaleForDpi(c.dpi), c.percent) << c.dpi;
    for (int percent : kSkinScales) EXPECT_EQ(ScaleForDpi(DpiOfScale(percent)), percent);
}

TEST(DisplayScale, LengthsRoundAsThePainterDoesAndRectanglesKeepTheirNeighbours) {
    // Halves go to the even neighbour, as Python's round() does in the skin painter.
    EXPECT_EQ(ScaleLength(2, 125), 2);  // 2.5
    EXPECT_EQ(ScaleLength(6, 125), 8);  // 7.5
    EXPECT_EQ(ScaleLength(3, 150), 4);  // 4.5
    EXPECT_EQ(ScaleLength(5, 150), 8);  // 7.5
    EXPECT_EQ(ScaleLength(7, 175), 12); // 12.25
    EXPECT_EQ(ScaleLength(-2, 125), -2);
    EXPECT_EQ(ScaleLength(-6, 125), -8);
    EXPECT_EQ(ScaleLength(1064, 150), 1596);
    for (int percent : kSkinScales) EXPECT_EQ(ScaleLength(0, percent), 0);

    // Two rectangles that touch at 100 % touch at every scale, although each size alone would round
    // to another width.
    for (int percent : kSkinScales) {
        const ButtonRect a = ScaleRect({1, 3, 3, 5}, percent), b = ScaleRect({4, 3, 3, 5}, percent);
        EXPECT_EQ(a.x + a.w, b.x) << percent;
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.h, b.h);
    }
    EXPECT_EQ(ScaleRect({10, 20, 30, 24}, 150), (ButtonRect{15, 30, 45, 36}));
    EXPECT_EQ(ScaleRect({10, 20, 30, 24}, 100), (ButtonRect{10, 20, 30, 24}));
}

TEST(DisplayScale, FontHeightsFollowTheScale) {
    // The skin buttons' captions: points at the scale's DPI.
    EXPECT_EQ(FontHeightForPoints(9, DpiOfScale(100)), -12);
    EXPECT_EQ(FontHeightForPoints(9, DpiOfScale(125)), -15);
    EXPECT_EQ(FontHeightForPoints(9, DpiOfScale(150)), -18);
    EXPECT_EQ(FontHeightForPoints(9, DpiOfScale(200)), -24);
    EXPECT_EQ(FontHeightForPoints(8, DpiOfScale(175)), -19); // 18.67

    // A LOGFONT made for one monitor, moved to another: the sign (cell or character height) stays.
    EXPECT_EQ(ScaleFontHeight(-12, 96, 144), -18);
    EXPECT_EQ(ScaleFontHeight(16, 96, 120), 20);
    EXPECT_EQ(ScaleFontHeight(-18, 144, 96), -12);
    EXPECT_EQ(ScaleFontHeight(-13, 96, 168), -23); // 22.75
    EXPECT_EQ(ScaleFontHeight(-1, 192, 96), -1);   // never 0, the system's default size
    EXPECT_EQ(ScaleFontHeight(0, 96, 192), 0);     // the default stays the default
    EXPECT_EQ(ScaleFontHeight(-12, 0, 144), -12);  // an unknown DPI changes nothing
}

TEST(DisplayScale, ScaledSkinFilesLieInTheScalesFolder) {
    EXPECT_EQ(SkinFileAtScale(L"Skins\\Key.ini", 100), L"Skins\\Key.ini");
    EXPECT_EQ(SkinFileAtScale(L"Skins\\Key.ini", 150), L"Skins\\150\\Key.ini");
    EXPECT_EQ(SkinFileAtScale(L"C:\\Program Files\\Vornel\\Skins\\Main_Status1.jpg", 200),
              L"C:\\Program Files\\Vornel\\Skins\\200\\Main_Status1.jpg");
    EXPECT_EQ(SkinFileAtScale(L"Arrow.jpg", 125), L"125\\Arrow.jpg");
    EXPECT_EQ(SkinFileAtScale(L"Z:/dist/Skins/Key.ini", 175), L"Z:/dist/Skins/175\\Key.ini");
}

} // namespace
} // namespace tw3::ui
