// The display scales the skin is painted for, and what a window on a monitor of a given DPI uses:
// the skin of the nearest scale, and every length, rectangle and font the skin does not paint
// (list columns, in-place edits, menus, tips) multiplied by that same scale, so that text drawn by
// the system and pictures drawn by the painter keep their proportions.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "client/ui/model/skin_values.h"

namespace tw3::ui {

// The DPI of 100 %: the Parts' pixel values and the skin's 100 % files are drawn for it.
inline constexpr int kBaseDpi = 96;

// The scales (percent) the skin is painted at, smallest first; 100 % lies in the skin folder, each
// other scale in a folder of its own named by its percent beside the 100 % files.
inline constexpr std::array<int, 5> kSkinScales{100, 125, 150, 175, 200};

// The scale nearest to `dpi`. A DPI halfway between two scales takes the larger one: fonts at a DPI
// between them are cut in a skin drawn too small, while a skin drawn a little large only leaves
// room. Below 96 (or an unknown DPI, zero or less) is 100 %; beyond 192 is 200 %.
int ScaleForDpi(int dpi) noexcept;

// The DPI a scale's skin is drawn for: 96 * percent / 100.
int DpiOfScale(int percent) noexcept;

// A 100 % length at `percent`, rounded as the skin painter rounds (halves to even), so a length
// computed here meets the painted one.
int ScaleLength(int length, int percent) noexcept;

// A 100 % rectangle at `percent`: its edges are scaled rather than its size, so controls that touch
// at 100 % still touch.
ButtonRect ScaleRect(const ButtonRect& rect, int percent) noexcept;

// A font height (a LOGFONT's lfHeight, negative for a character height) made for `fromDpi`, at
// `toDpi`; never 0 (the system's default size) unless it was 0.
int ScaleFontHeight(int height, int fromDpi, int toDpi) noexcept;

// A skin file of the 100 % skin ("Skins\\Key.ini") at `percent`: the same name in the scale's
// folder ("Skins\\150\\Key.ini"); at 100 % the file itself. Either slash ends a folder.
std::wstring SkinFileAtScale(std::wstring_view file, int percent);

} // namespace tw3::ui
