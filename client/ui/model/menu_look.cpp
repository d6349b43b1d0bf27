#include "client/ui/model/menu_look.h"

#include "client/ui/model/display_scale.h"

#include <string>

namespace tw3::ui {
namespace {

// Only `text` is folded, so `word` must be passed in lower case.
bool ContainsFolded(std::wstring_view text, std::wstring_view word) {
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < word.size() && same; ++k) {
            wchar_t c = text[i + k];
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
            same = c == word[k];
        }
        if (same) return true;
    }
    return false;
}

} // namespace

MenuLook MenuLookFor(std::wstring_view styleFile, bool active) noexcept {
    if (!active || styleFile.empty()) return MenuLook::Plain;
    // Aero is tested first and wins if the path holds both words.
    if (ContainsFolded(styleFile, L"aero")) return MenuLook::Aero;
    if (ContainsFolded(styleFile, L"luna")) return MenuLook::Luna;
    return MenuLook::Classic;
}

MenuMetrics MenuMetricsAtScale(int percent) noexcept {
    return {ScaleLength(kMenuMetrics.itemHeight, percent), ScaleLength(kMenuMetrics.separatorHeight, percent),
            ScaleLength(kMenuMetrics.gutterWidth, percent), ScaleLength(kMenuMetrics.textRightPad, percent)};
}

MenuPalette PaletteFor(MenuLook look) noexcept {
    switch (look) {
    // Blue is the high byte: 0xFBE8D3 is red D3, green E8, blue FB, a light blue.
    case MenuLook::Aero: return {0xF5F5F5, 0x202020, 0xFBE8D3, 0x202020, 0x9D9D9D, 0xD7D7D7, 0xEDEDED, false};
    case MenuLook::Luna: return {0xFBFBFB, 0x000000, 0xC56A31, 0xFFFFFF, 0xA0A0A0, 0xC5C5C5, 0xEFE3D8, false};
    case MenuLook::Classic: return {0xF0F0F0, 0x000000, 0x6A240A, 0xFFFFFF, 0x808080, 0xA0A0A0, 0xE4E4E4, false};
    case MenuLook::Plain: break;
    }
    // Reached for Plain and for a value outside the enum.
    return {0, 0, 0, 0, 0, 0, 0, true};
}

} // namespace tw3::ui
