// The main window's controls and menu commands by number: the dialog template, the skin table,
// the tray menu resource and the Wine tests all name them.
#pragma once

namespace tw3::ui {

// Buttons of dialog 102 beside the keys (main_keys.h holds the keys' own).
enum MainControl : int {
    kProfile = 1005,
    kApply = 1006,
    kMacroEditor = 1007,
    kLink = 1121,
    kHelp = 1122,
    kMinimize = 1123,
    kClose = 1124,
    kCaps = 1125,
    kNum = 1126,
    kScroll = 1127,
    kBank = 1128,
    kFlipIndicator = 1129,
    kFlipLeft = 1130,
    kFlipRight = 1131,
    kLeftArrow = 1132,
    kRightArrow = 1133,
    kVersion = 1134,
    kEnter = 1070,
    kRightBracket = 1055,
    kF1 = 1010,
    kF5 = 1014,
};

// Commands of the tray menu resource and the system menu.
inline constexpr int kCmdOpen = 32771;
inline constexpr int kCmdAbout = 32773;
inline constexpr int kCmdExit = 32774;
inline constexpr int kCmdStopMacro = 32775;
inline constexpr int kCmdPauseFollowing = 32790; // added to the tray menu in code
inline constexpr int kCmdHookFallback = 32791;   // added to the tray menu in code
inline constexpr int kCmdProfileMenu = 1009;
inline constexpr int kSysCmdAbout = 0x10;

} // namespace tw3::ui
