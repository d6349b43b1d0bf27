/*
 * Checks the calculations behind the skinned windows: reading rectangles and picture paths from
 * ini text, choosing a button's picture, placing turned text and dialogs, and picking a menu
 * style. The inputs are literals, so no window or skin file is needed, and no test depends on
 * another. Most tests run a table of cases through one function. Unusable input is part of the
 * contract: the parsing and path functions answer with an empty optional, while ReadButtonRect
 * gives kMissingButtonRect.
 */
#include "client/ui/model/button_look.h"
#include "client/ui/model/ini_text.h"
#include "client/ui/model/menu_look.h"
#include "client/ui/model/placement.h"
#include "client/ui/model/rotated_text.h"
#include "client/ui/model/skin_values.h"

#include <gtest/gtest.h>

#include <string>

namespace tw3::ui {
namespace {

struct RectCase {
    const wchar_t* value;
    std::optional<ButtonRect> expected;
};

TEST(SkinValues, ButtonRectParsesFourWholeNumbersOrNothing) {
    // Spaces may surround a number but not split it, and anything after a fourth comma is ignored.
    // Positions may be negative, sizes may not, and a number out of range makes the whole value
    // fail instead of being clamped.
    const RectCase cases[] = {
        {L"10,20,30,40", ButtonRect{10, 20, 30, 40}},
        {L" 10 , 20 ,30, 40 ", ButtonRect{10, 20, 30, 40}},
        {L"1,1,1,1,x", ButtonRect{1, 1, 1, 1}},
        {L"-5,-6,7,8", ButtonRect{-5, -6, 7, 8}},
        {L"0,0,0,0", ButtonRect{0, 0, 0, 0}},
        {L"10,20,30", std::nullopt},
        {L"10,20,30,", std::nullopt},
        {L"10,20,30,40x", std::nullopt},
        {L"10,20,3 0,40", std::nullopt},
        {L"a,b,c,d", std::nullopt},
        {L"10,20,-30,40", std::nullopt},
        {L"10,20,30,-1", std::nullopt},
        {L"10,20,16385,40", std::nullopt},
        {L"10,20,30,99999999999999999999", std::nullopt},
        {L"-99999,0,1,1", std::nullopt},
        {L"", std::nullopt},
    };
    // The message gives the length of the failing value, 11 for "10,20,30,40", to help find its
    // row.
    for (const RectCase& c : cases) EXPECT_EQ(ParseButtonRect(c.value), c.expected) << std::wstring(c.value).size();
}

TEST(SkinValues, JoinedPathsPastThePathLimitCountAsMissing) {
    EXPECT_EQ(JoinSkinPath(L"C:\\TW3\\Skins", L"Main.jpg"), L"C:\\TW3\\Skins\\Main.jpg");
    EXPECT_EQ(JoinSkinPath(L"C:\\TW3\\Skins\\", L"Main.jpg"), L"C:\\TW3\\Skins\\Main.jpg");
    // An empty name must not yield the bare folder, which would pass for a picture path.
    EXPECT_EQ(JoinSkinPath(L"C:\\S", L""), std::nullopt);
    const std::wstring folder(250, L'a');
    // 250 characters, a backslash and 8 more make 259, the longest path that still leaves room for
    // the terminator in 260. One more character is refused.
    EXPECT_EQ(JoinSkinPath(folder, L"12345678")->size(), 259u);
    EXPECT_EQ(JoinSkinPath(folder, L"123456789"), std::nullopt);
}

TEST(SkinValues, ModuleFolderRejectsACutPath) {
    const std::wstring path = L"C:\\Program Files\\TW3\\Tavvix_TW3.exe";
    EXPECT_EQ(FolderOfModulePath(path, path.size(), 260), L"C:\\Program Files\\TW3");
    // The arguments are the path, the length reported for it and the buffer size. A length equal
    // to the buffer size means the path was cut, and a length of 0 means the call failed.
    EXPECT_EQ(FolderOfModulePath(path, path.size(), path.size()), std::nullopt); // buffer filled: cut
    EXPECT_EQ(FolderOfModulePath(path, 0, 260), std::nullopt);
    EXPECT_EQ(FolderOfModulePath(L"plain.exe", 9, 260), std::nullopt);
}

IniText Ini(const std::string& text) { return IniText::FromBytes(text); }

TEST(SkinValues, ScreenPicturesMaskDefaultsToMain) {
    const std::wstring folder = L"C:\\TW3\\Skins";
    const ScreenPictures only = ReadScreenPictures(Ini("[SCREEN]\nMain=Key.jpg\n"), folder);
    EXPECT_EQ(only.background, L"C:\\TW3\\Skins\\Key.jpg");
    EXPECT_EQ(only.mask, L"C:\\TW3\\Skins\\Key.jpg");
    // Section and key names match in any case, and spaces around the equals sign and CR LF line
    // ends do no harm.
    const ScreenPictures both = ReadScreenPictures(Ini("[screen]\r\nMAIN = Key.jpg\r\nmask=Key_Mask.bmp\r\n"), folder);
    EXPECT_EQ(both.mask, L"C:\\TW3\\Skins\\Key_Mask.bmp");
    // The fallback goes one way only: a mask never stands in for a missing background.
    const ScreenPictures none = ReadScreenPictures(Ini("[SCREEN]\nMain=\nMask=Key_Mask.bmp\n"), folder);
    EXPECT_EQ(none.background, std::nullopt);
    const ScreenPictures tooLong = ReadScreenPictures(Ini("[SCREEN]\nMain=" + std::string(300, 'x') + "\n"), folder);
    EXPECT_EQ(tooLong.background, std::nullopt);
    // With no Mask entry the mask falls back to Main, so it is missing along with it.
    EXPECT_EQ(tooLong.mask, std::nullopt);
}

TEST(SkinValues, IniTextReadsAsThePrivateProfileFunctionsDo) {
    const IniText ini = Ini("; skin\n[BUTTONINFO]\nKEY_01E=10,20,30,40\nkey_01e=1,2,3,4\nQUOTED=\"5,6,7,8\"\n"
                            "EMPTY=\n[Other]\nKEY_030=1,1,9,9\n[buttoninfo]\nLATE=1,2,3,4\n");
    // Of two entries whose names differ only in case, the first one counts.
    EXPECT_EQ(ReadButtonRect(ini, L"ButtonInfo", L"Key_01E"), (ButtonRect{10, 20, 30, 40}));
    EXPECT_EQ(ReadButtonRect(ini, L"BUTTONINFO", L"QUOTED"), (ButtonRect{5, 6, 7, 8}));
    EXPECT_EQ(ReadButtonRect(ini, L"BUTTONINFO", L"EMPTY"), kMissingButtonRect);
    EXPECT_EQ(ReadButtonRect(ini, L"BUTTONINFO", L"KEY_030"), kMissingButtonRect);
    EXPECT_EQ(ReadButtonRect(ini, L"BUTTONINFO", L"LATE"), kMissingButtonRect); // only the first section counts
    // The limit includes the terminator, so 5 leaves four characters.
    EXPECT_EQ(ini.Lookup(L"BUTTONINFO", L"KEY_01E", 5), L"10,2");               // cut to the buffer
    // The length is given because the text contains zero bytes, at the first of which the string
    // would otherwise end. FF FE is the byte order mark of little-endian UTF-16.
    const std::string utf16 = std::string("\xFF\xFE[\0A\0]\0\n\0k\0=\0v\0", 16);
    EXPECT_EQ(IniText::FromBytes(utf16).Lookup(L"a", L"K", 10), L"v");
    EXPECT_EQ(ArrowFrameKey(L"UP_ARROW_LEFT", 1), L"UP_ARROW_LEFT1");
}

TEST(ButtonLook, PictureChoicePerState) {
    struct Case {
        ButtonState state;
        Look look;
    };
    // The rows fix the order of precedence. With the first flag false the look is Disabled
    // whatever the others say; after that the second flag gives Pressed, the third Hover and the
    // fourth Marked.
    const Case cases[] = {
        {{true, false, false, false}, Look::Normal}, {{true, false, true, false}, Look::Hover},
        {{true, true, true, false}, Look::Pressed},  {{true, false, false, true}, Look::Marked},
        {{true, false, true, true}, Look::Hover},    {{true, true, false, true}, Look::Pressed},
        {{false, true, true, true}, Look::Disabled}, {{false, false, false, false}, Look::Disabled},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseLook(c.state), c.look);
    // Pins the order of the list: Disabled is the fourth entry and Marked the fifth, so pictures
    // listed in another order would be mixed up.
    const Looks<int> looks{{1, 2, 3, 4, 5}};
    EXPECT_EQ(looks[Look::Disabled], 4);
    EXPECT_EQ(looks[Look::Marked], 5);
}

TEST(RotatedText, RectangleMovesOnlyAlongAxesWhereTheTurnedLineFits) {
    struct Case {
        TextRect rect;
        int cx, cy, escapement;
        TextRect expected;
    };
    // The angle is in tenths of a degree, and only left and bottom move. In the first case the
    // slack is 60 across and 10 down, so left becomes 30 and bottom 20 - 5 = 15. In the last, 8.4
    // and 76.1 end up as 8 and 76.
    const Case cases[] = {
        // Unturned: a line narrower than the button is moved right by half the slack, then back by nothing.
        {{0, 0, 100, 20}, 40, 10, 0, {30, 0, 100, 15}},
        // 26.8 degrees, wider than the button on both axes: left and bottom stay where they were.
        {{0, 0, 40, 20}, 200, 16, 268, {0, 0, 40, 20}},
        // 26.8 degrees in a tall button: w = 35, h = 18; left 0 + 12 - 3.6, bottom 120 - 51 + 7.1.
        {{0, 0, 60, 120}, 40, 16, 268, {8, 0, 60, 76}},
    };
    for (const Case& c : cases) EXPECT_EQ(RotatedTextRect(c.rect, c.cx, c.cy, c.escapement), c.expected);
    // The insets come as left, right, top, bottom and are all added, so those for right and bottom
    // are negative to shrink: 100 - 3 = 97 and 50 - 5 = 45.
    EXPECT_EQ(InsetRect({0, 0, 100, 50}, {2, -3, 4, -5}), (TextRect{2, 4, 97, 45}));
    // Points times dpi over 72, rounded to the nearest: 13.3 gives 13 and 10.7 gives 11. The minus
    // sign asks Windows for character height rather than cell height.
    EXPECT_EQ(FontHeightForPoints(10, 96), -13);
    EXPECT_EQ(FontHeightForPoints(8, 96), -11);
    EXPECT_EQ(FontHeightForPoints(9, 96), -12);
    EXPECT_EQ(TextWeight(true), 956);
}

TEST(Placement, FourRulesBesideTheButton) {
    struct Case {
        ScreenRect key;
        int h;
        ScreenPoint expected;
    };
    // Screen 1000 x 800, dialog 300 wide.
    const Case cases[] = {
        {{100, 100, 140, 130}, 200, {140, 130}}, // room right and below
        {{100, 700, 140, 730}, 200, {140, 500}}, // room right and above
        {{200, 700, 800, 790}, 200, {800, 790}}, // no room right, too little left: below-right anyway
        {{800, 100, 900, 130}, 200, {500, 130}}, // left and below
        {{800, 700, 900, 730}, 200, {500, 500}}, // left and above
        {{800, 300, 900, 330}, 700, {900, 330}}, // fits nowhere: below-right
    };
    // In the second case 730 + 200 passes 800, so the dialog ends at the key's top: 700 - 200 =
    // 500. In the fourth 900 + 300 passes 1000, so it ends at the key's left: 800 - 300 = 500.
    // When one axis fits neither way, both fall back to below-right: the last case gives x = 900
    // although there was room on the left.
    for (const Case& c : cases) EXPECT_EQ(PlaceBeside(c.key, 300, c.h, 1000, 800), c.expected);
}

TEST(MenuLook, PickedFromTheVisualStyleName) {
    // An empty name or a false flag gives Plain, the flag even when the name is a known one.
    // Otherwise the style's file name decides, in any case, and an unknown one gives Classic.
    EXPECT_EQ(MenuLookFor(L"", true), MenuLook::Plain);
    EXPECT_EQ(MenuLookFor(L"C:\\Windows\\Resources\\Themes\\Aero\\Aero.msstyles", false), MenuLook::Plain);
    EXPECT_EQ(MenuLookFor(L"C:\\Windows\\Resources\\Themes\\Aero\\AERO.msstyles", true), MenuLook::Aero);
    EXPECT_EQ(MenuLookFor(L"C:\\WINDOWS\\Resources\\Themes\\Luna\\Luna.msstyles", true), MenuLook::Luna);
    EXPECT_EQ(MenuLookFor(L"C:\\Themes\\Royale.msstyles", true), MenuLook::Classic);
    EXPECT_TRUE(PaletteFor(MenuLook::Plain).systemColours);
    EXPECT_FALSE(PaletteFor(MenuLook::Luna).systemColours);
}

} // namespace
} // namespace tw3::ui
