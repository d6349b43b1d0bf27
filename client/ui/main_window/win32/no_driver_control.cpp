#include "client/ui/main_window/win32/no_driver_control.h"

#include "client/engine/win32/driver_presence.h"
#include "client/ui/main_window/no_driver_mode.h"

namespace tw3::ui {

void NoDriverControl::Start(std::function<void()> changed) {
    link_.OnModeChange(std::move(changed));
    link_.AllowHook(HookAllowed());
}

bool NoDriverControl::HookAllowed() { return ui::HookAllowed(settings_.ReadString(kHookSetting)); }

void NoDriverControl::ToggleHook() {
    const bool allowed = !HookAllowed();
    settings_.WriteString(kHookSetting, HookSettingValue(allowed));
    link_.AllowHook(allowed);
}

bool NoDriverControl::Active() const noexcept { return engine::NoDriverMode(link_); }

} // namespace tw3::ui
