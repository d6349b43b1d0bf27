#include "client/ui/main_window/win32/main_tray_icon.h"

#include "client/ui/main_window/main_controls.h"
#include "client/ui/main_window/no_driver_mode.h"
#include "client/ui/main_window/win32/main_window_messages.h"
#include "client/ui/model/window_texts.h"
#include "client/ui/win32/bc_menu.h"
#include "common/utf16.h"

namespace tw3::ui {

LONG_PTR MainTrayIcon::Answer(LPARAM what, int icon) const {
    if (!Shown()) return 0;
    if (what == kTrayQueryIcon) return icon;
    if (what == kTrayQueryTip) return GlobalAddAtomW(Tip());
    return 0;
}

void MainTrayIcon::OnMenuBuilt(win32::BcMenu& menu) {
    menu.AppendSeparator();
    menu.AppendItem(kCmdPauseFollowing, AsWide(text::kPauseFollowing), following_.Paused());
    menu.AppendItem(kCmdHookFallback, AsWide(kHookMenuText), noDriver_.HookAllowed());
}

void MainTrayIcon::OnMenuLoop(bool entering) {
    if (entering) menuScope_.emplace(modal_);
    else menuScope_.reset();
}

} // namespace tw3::ui
