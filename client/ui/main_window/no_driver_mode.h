// The mode without the drivers: whether the keyboard hook may stand in for the filter driver (a
// setting beside the profile list's), and how the tray and the About box say that it is in use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw3::ui {

inline constexpr char16_t kHookSetting[] = u"NODRIVER_HOOK";
inline constexpr char16_t kHookMenuText[] = u"无驱动时使用键盘钩子";
inline constexpr char16_t kNoDriverNote[] = u"(无驱动模式)";

// Allowed unless the user turned it off: an absent or unreadable value leaves it on.
bool HookAllowed(const std::optional<std::u16string>& stored) noexcept;
std::u16string_view HookSettingValue(bool allowed) noexcept;

// The product's name as the tray tip and the About box show it: with the note while either
// stand-in (the keyboard hook, the user-mode virtual device) is in use.
std::u16string WithModeNote(std::u16string_view name, bool noDriver);

} // namespace tw3::ui
