// What a key button's tooltip says about its binding, in the words of the key assignment dialog:
// "分配新按键: B", "启动程序: C:\...\x.exe", "播放宏: 宏 1", "播放文字块: 你好...". A Default
// binding (and a kind this client does not know) has no tooltip.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw3::ui {

// Longest program path and text shown whole, in UTF-16 units; longer ones are shortened with "...".
inline constexpr size_t kTipPathUnits = 40;
inline constexpr size_t kTipTextUnits = 20;

// The name of the macro with that id, when the profile has one.
using MacroNameOf = std::function<std::optional<std::u16string>(uint16_t macroId)>;

// `text` is the binding's own text (program path or text block), empty for the other kinds.
std::u16string BindingTip(uint16_t kind, uint32_t payload, std::u16string_view text, const MacroNameOf& macroName);

// At most `units` units of `text` with "..." in place of the rest, never splitting a surrogate
// pair; line breaks and tabs become blanks, so that the tip stays one line.
std::u16string ShortenedText(std::u16string_view text, size_t units);
// A long path keeps its root and file name: "C:\...\x.exe".
std::u16string ShortenedPath(std::u16string_view path, size_t units);

} // namespace tw3::ui
