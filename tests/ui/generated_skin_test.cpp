// The skin the build paints, at every display scale it is painted for: every key the windows read
// is there, parses, lies inside its window, and every picture the windows load exists.
#include "client/engine/driver_key_table.h"
#include "client/ui/model/display_scale.h"
#include "client/ui/model/ini_text.h"
#include "client/ui/model/skin_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tw3::ui {
namespace {

// The 100 % skin, and each other scale in a folder named for its percentage beside it.
struct Scale {
    std::string folder;
    int percent;
};
const Scale kScales[] = {{TW3_SKIN_FOLDER, 100},
                         {TW3_SKIN_FOLDER "/125", 125},
                         {TW3_SKIN_FOLDER "/150", 150},
                         {TW3_SKIN_FOLDER "/175", 175},
                         {TW3_SKIN_FOLDER "/200", 200}};

int Scaled(int v, int percent) { return (v * percent + 50) / 100; }

// Binary mode keeps every byte as stored, which the fixed offsets in BmpSize depend on. A file
// that cannot be opened gives an empty string rather than an error, so the callers notice it
// through what is then missing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only tests that the file can be opened; the picture itself is not decoded.
bool Exists(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

// Cuts each wide character down to one byte, which is right for ASCII only. Key names and the
// picture names in the ini files must therefore stay ASCII.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// A width of zero doubles as the answer for a file that is no readable bitmap.
struct Size {
    int w = 0, h = 0;
};

// Takes the width from offset 18 and the height from offset 22 of the BMP headers, so 26 bytes are
// the least that hold both. A negative height marks rows stored from the top down: -480 is
// returned as 480.
Size BmpSize(const std::string& path) {
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 26 || bytes.compare(0, 2, "BM") != 0) return {};
    // Puts a little-endian number together: 80 02 00 00 gives 640. The casts to uint8_t stop a
    // byte above 7F from being sign-extended over the others, and the top byte is widened to
    // unsigned so that shifting it by 24 cannot overflow an int.
    const auto at = [&](std::size_t i) {
        return static_cast<int32_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                                    static_cast<uint8_t>(bytes[i + 2]) << 16 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 24);
    };
    return {at(18), at(22) < 0 ? -at(22) : at(22)};
}

// The ini name and the pictures are held without folder or extension; the first test adds ".ini"
// and ".jpg". The keys are looked up in the [BUTTONINFO] section.
struct WindowSkin {
    const char* ini;
    std::vector<std::wstring> keys;
    std::vector<const char*> pictures;
};

std::vector<std::wstring> MainKeys() {
    std::vector<std::wstring> keys = {L"VORNEL_LINK",    L"FUNC_PROFILES", L"FUNC_MACRO",    L"CONTROL_OK",
                                      L"CONTROL_CANCEL", L"CONTROL_HELP",  L"CONTROL_CLOSE", L"CONTROL_MINIMIZE",
                                      L"CONTROL2_APPLY", L"LOCK_CAPS",     L"LOCK_NUM",      L"LOCK_SCROLL",
                                      L"LOCK_AB",        L"FLIP_0",        L"FLIP_1",        L"FLIP_2",
                                      L"LEFT_ARROW",     L"RIGHT_ARROW",   L"VORNEL_VER"};
    // Both loops reuse this buffer, as push_back makes a string of its own from it. The padding to
    // three hex digits turns slot 0x1E into KEY_01E.
    wchar_t name[16];
    for (const KeyCode code : engine::kBindableKeys) {
        std::swprintf(name, 16, L"KEY_%03X", SlotOfCode(code));
        keys.push_back(name);
    }
    // Adds KEY_100 to KEY_104. A slot already added by the loop above would appear twice and fail
    // the overlap test below.
    for (int i = 0; i < 5; ++i) {
        std::swprintf(name, 16, L"KEY_%03X", 0x100 + i);
        keys.push_back(name);
    }
    return keys;
}

// Apart from the bindable keys, these lists are kept by hand: a key or picture that a window
// starts to read is checked only once it is added here.
std::vector<WindowSkin> Skins() {
    return {
        {"Main",
         MainKeys(),
         {"Main_Status1", "Main_Status2", "Main_Status3", "Main_Status4", "Main_Status1_2", "Main_Status2_2",
          "Main_Status3_2", "Main_Status4_2", "Arrow"}},
        {"Profile",
         {L"CONTROL_OK", L"CONTROL_CANCEL", L"FUNC_ADD", L"FUNC_LOAD", L"FUNC_DELETE", L"CONTROL2_APPLY",
          L"PROGRAM_LIST"},
         {"Profile_Status1", "Profile_Status2", "Profile_Status3", "Profile_Status4"}},
        {"Key",
         {L"CONTROL_OK", L"CONTROL_CANCEL", L"FUNC_EXTRA_2_2", L"FUNC_EXTRA_1", L"FUNC_EXTRA_2", L"FUNC_EXTRA_3",
          L"FUNC_EXTRA_4", L"FUNC_SEL_1", L"FUNC_SEL_2", L"FUNC_SEL_3", L"FUNC_SEL_4", L"FUNC_SEL_5", L"FUNC_SEL_6",
          L"FUNC_SEL_7"},
         {"Key_Status1", "Key_Status2", "Key_Status3", "Key_Status4"}},
        {"Macro",
         {L"CONTROL_OK", L"CONTROL_CANCEL", L"FUNC_DELETE", L"FUNC_ADD", L"FUNC_UP_TOP", L"FUNC_UP", L"FUNC_DOWN",
          L"FUNC_DOWN_BOTTOM", L"FUNC_DELETE2", L"FUNC_CLEAR", L"CONTROL2_APPLY", L"FUNC_RECORD", L"FUNC_RECORD_DELAY",
          L"PROGRAM_LIST", L"PROGRAM_LIST2"},
         {"Macro_Status1", "Macro_Status2", "Macro_Status3", "Macro_Status4", "Macro_Status5"}},
    };
}

TEST(GeneratedSkin, EveryKeyParsesInsideItsWindowAndEveryPictureExists) {
    for (const auto& [folder, percent] : kScales)
        for (const WindowSkin& skin : Skins()) {
            SCOPED_TRACE(folder + "/" + skin.ini);
            const IniText ini = IniText::FromBytes(ReadFile(folder + "/" + skin.ini + ".ini"));
            const auto main = ini.Lookup(L"SCREEN", L"Main", kScreenValueChars);
            const auto mask = ini.Lookup(L"SCREEN", L"Mask", kScreenValueChars);
            ASSERT_TRUE(main && mask);
            EXPECT_TRUE(Exists(folder + "/" + Narrow(*main)));
            const Size size = BmpSize(folder + "/" + Narrow(*mask));
            ASSERT_GT(size.w, 0);
            for (const std::wstring& key : skin.keys) {
                const auto value = ini.Lookup(L"BUTTONINFO", key, kButtonValueChars);
                ASSERT_TRUE(value) << Narrow(key);
                const auto r = ParseButtonRect(*value);
                ASSERT_TRUE(r) << Narrow(key);
                // A combo box's height includes its drop-down list, which may reach past the window.
                const bool combo = key == L"FUNC_EXTRA_1" || key == L"FUNC_EXTRA_3";
                const int h = combo ? Scaled(24, percent) : r->h;
                EXPECT_TRUE(r->x > 0 && r->y > 0 && r->w > 1 && h > 1 && r->x + r->w < size.w && r->y + h < size.h)
                    << Narrow(key);
            }
            for (const char* picture : skin.pictures) EXPECT_TRUE(Exists(folder + "/" + picture + ".jpg")) << picture;
        }
}

TEST(GeneratedSkin, KeyButtonsDoNotOverlapAndArrowFramesLieInTheArrowPicture) {
    for (const auto& [folder, percent] : kScales) {
        SCOPED_TRACE(folder);
        const IniText ini = IniText::FromBytes(ReadFile(folder + "/Main.ini"));
        std::vector<ButtonRect> keys;
        for (const std::wstring& key : MainKeys())
            if (key.rfind(L"KEY_", 0) == 0) keys.push_back(ReadButtonRect(ini, L"BUTTONINFO", key));
        ASSERT_EQ(keys.size(), 109u);
        for (std::size_t i = 0; i < keys.size(); ++i)
            for (std::size_t k = i + 1; k < keys.size(); ++k) {
                const ButtonRect& a = keys[i];
                const ButtonRect& b = keys[k];
                EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
                    << i << " and " << k;
            }
        for (const wchar_t* name : {L"UP_ARROW_LEFT", L"DOWN_ARROW_LEFT", L"UP_ARROW_RIGHT", L"DOWN_ARROW_RIGHT"}) {
            const auto frame =
                ParseButtonRect(ini.Lookup(L"BUTTONINFO2", ArrowFrameKey(name, 1), kButtonValueChars).value_or(L""));
            ASSERT_TRUE(frame) << Narrow(name);
            const ButtonRect left = ReadButtonRect(ini, L"BUTTONINFO", L"LEFT_ARROW");
            EXPECT_TRUE(frame->x >= 0 && frame->y >= 0 && frame->x + left.w <= Scaled(72, percent) &&
                        frame->y + left.h <= Scaled(26, percent));
        }
    }
}

// The client scales what the skin does not paint (list columns, edits) with the same rule the painter
// scales the skin by: every rectangle of a scaled skin is its 100 % rectangle at that scale.
TEST(GeneratedSkin, ScaledRectanglesAreThe100PercentRectanglesAtTheScale) {
    for (const WindowSkin& skin : Skins()) {
        const IniText base = IniText::FromBytes(ReadFile(std::string(TW3_SKIN_FOLDER) + "/" + skin.ini + ".ini"));
        for (const auto& [folder, percent] : kScales) {
            SCOPED_TRACE(folder + "/" + skin.ini);
            const IniText ini = IniText::FromBytes(ReadFile(folder + "/" + skin.ini + ".ini"));
            for (const std::wstring& key : skin.keys)
                EXPECT_EQ(ReadButtonRect(ini, L"BUTTONINFO", key),
                          ScaleRect(ReadButtonRect(base, L"BUTTONINFO", key), percent))
                    << Narrow(key);
        }
    }
}

} // namespace
} // namespace tw3::ui
