// The main window's tray entry: its menu runs a modal loop that an exit must wait for, and gains
// the items of the program following and the mode without drivers.
#pragma once

#include <optional>

#include "client/ui/main_window/win32/modal_tracker.h"
#include "client/ui/main_window/win32/no_driver_control.h"
#include "client/ui/main_window/win32/program_following.h"
#include "client/ui/win32/tray_icon.h"

namespace tw3::ui {

class MainTrayIcon final : public win32::TrayIcon {
public:
    MainTrayIcon(ModalTracker& modal, ProgramFollowing& following, NoDriverControl& noDriver)
        : modal_(modal), following_(following), noDriver_(noDriver) {}

    // What the tests' tray query asks (kTrayQueryIcon: `icon`; kTrayQueryTip: the tip as a global
    // atom the asker deletes); 0 while the entry is not shown.
    LONG_PTR Answer(LPARAM what, int icon) const;

private:
    void OnMenuLoop(bool entering) override;
    void OnMenuBuilt(win32::BcMenu& menu) override;
    ModalTracker& modal_;
    ProgramFollowing& following_;
    NoDriverControl& noDriver_;
    std::optional<ModalTracker::Scope> menuScope_;
};

} // namespace tw3::ui
