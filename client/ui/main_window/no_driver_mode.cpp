#include "client/ui/main_window/no_driver_mode.h"

namespace tw3::ui {

bool HookAllowed(const std::optional<std::u16string>& stored) noexcept { return !stored || *stored != u"0"; }

std::u16string_view HookSettingValue(bool allowed) noexcept { return allowed ? u"1" : u"0"; }

std::u16string WithModeNote(std::u16string_view name, bool noDriver) {
    std::u16string text(name);
    if (noDriver) text += kNoDriverNote;
    return text;
}

} // namespace tw3::ui
