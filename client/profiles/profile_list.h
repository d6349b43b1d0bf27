// The profile list and the active profile in the settings section "PROFILES", the quick-switch
// menu as a model, and the two display settings kept beside them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/profiles/profile_ports.h"
#include "client/profiles/profile_store.h"

namespace tw3 {

inline constexpr int kProfileMenuBuiltIn = 9000;
inline constexpr int kProfileMenuFirst = 9001;
inline constexpr int kProfileMenuLast = 9200;
// The profiles the suite uses: those the menu reaches. A larger stored count reads as this.
inline constexpr int kProfileCountMax = kProfileMenuLast - kProfileMenuBuiltIn;

// "PROFILE" and the 1-based position with at least two digits: position 0 is the count.
std::u16string ProfileValueName(long long position);
// A whole decimal number with an optional minus sign; anything else is nullopt.
std::optional<int> ParseDecimal(std::u16string_view text) noexcept;
std::u16string DecimalText(long long value);

// PROFILE00; an absent count (read as -1) is written back as "0". A count above
// kProfileCountMax reads as that, and is left as stored: the profiles past the menu read as absent.
int profileCount(SettingsStore& settings);
// The path of profile i (0-based); "NA" when the value is absent.
std::u16string profilePath(SettingsStore& settings, int index);
// "ACTIVE" as stored; -1 (the built-in profile) when absent or not a number.
int activeProfileIndex(SettingsStore& settings);
void setActiveProfileIndex(SettingsStore& settings, int index);

// File name without folder and extension.
std::u16string ProfileDisplayName(std::u16string_view path);

struct ProfileMenuItem {
    int command; // 0 for the separator
    std::u16string text;
    bool checked = false;
};
struct ProfileMenu {
    std::vector<ProfileMenuItem> items;
    int checkedPosition = -1;  // -1: no item checked
    std::u16string activeName; // empty when no item is checked
    std::u16string tooltip;    // "当前情景模式: " and the name
};
ProfileMenu BuildProfileMenu(SettingsStore& settings);
// Builds the menu and hands it to the window.
ProfileMenu rebuildProfileMenu(SettingsStore& settings, WindowPort& window, bool firstTime);

// The quick switch of the profile menu, command 9000..9200.
void switchProfile(ProfileContext& ctx, DialogsPort& dialogs, int command);

// One row of the profile manager: folder (ending in a separator) and name without extension.
struct ProfileRow {
    std::u16string folder;
    std::u16string name;
};
// The manager's Apply and OK: stores the rows, the count and the checked row (-1: none), loads
// the active profile and rebuilds the menu. Values beyond the new count stay in place.
void storeProfileList(ProfileContext& ctx, DialogsPort& dialogs, const std::vector<ProfileRow>& rows, int checkedRow);

// "RecordDelay": 1 keeps measured delays; any value but "1" reads as 0.
int readRecordDelay(SettingsStore& settings);
void writeRecordDelay(SettingsStore& settings, int value);
// When the macro editor opens: a stored value other than 0 or 1 is written back as "0".
int repairRecordDelay(SettingsStore& settings);

// "Flip" as stored (0 when absent or not a number): the window shows 0 as one state and every
// other value as the other.
int readFlip(SettingsStore& settings);
// Stores 1 after 0 and 0 after anything else; returns the stored value.
int toggleFlip(SettingsStore& settings);

} // namespace tw3
