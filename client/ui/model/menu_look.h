// The owner-drawn menu's look, picked from the visual style that Windows names in the registry, and
// the geometry of its items. Colours are COLORREF values (0x00BBGGRR); a zero `system` entry means
// "the system colour of that role".
#pragma once

#include <cstdint>
#include <string_view>

namespace tw3::ui {

enum class MenuLook { Plain, Classic, Luna, Aero };

// `styleFile` is the visual style's file (ThemeManager's DllName), `active` its ThemeActive flag.
MenuLook MenuLookFor(std::wstring_view styleFile, bool active) noexcept;

struct MenuPalette {
    uint32_t background, text, selectedBackground, selectedText, disabledText, separator, gutter;
    bool systemColours; // Plain: every colour comes from GetSysColor
};
MenuPalette PaletteFor(MenuLook look) noexcept;

struct MenuMetrics {
    int itemHeight, separatorHeight, gutterWidth, textRightPad;
};
inline constexpr MenuMetrics kMenuMetrics{22, 7, 24, 24}; // at 100 %

// The metrics at a display scale (percent).
MenuMetrics MenuMetricsAtScale(int percent) noexcept;

// The width of an item for its text's width: the check-mark gutter, the text, and room at the right.
constexpr int MenuItemWidth(int textWidth, const MenuMetrics& metrics = kMenuMetrics) noexcept {
    return metrics.gutterWidth + textWidth + metrics.textRightPad;
}

} // namespace tw3::ui
