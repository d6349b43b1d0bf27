// The main window's part in the mode without the drivers: the stored choice whether the keyboard
// hook may stand in for the filter driver, applied to the link before it first opens, and whether
// a stand-in runs now, for the tray tip and the About box. The link tells of its moves on its own
// threads; `changed` posts to the window thread.
#pragma once

#include <functional>

#include "client/engine/hook_filter.h"
#include "client/profiles/profile_ports.h"

namespace tw3::ui {

class NoDriverControl {
public:
    NoDriverControl(engine::FallbackTransport& link, SettingsStore& settings) : link_(link), settings_(settings) {}

    // Before the link first opens.
    void Start(std::function<void()> changed);
    bool HookAllowed();
    // Flips the choice, stores it and applies it at once.
    void ToggleHook();
    // Either stand-in in use now.
    bool Active() const noexcept;

private:
    engine::FallbackTransport& link_;
    SettingsStore& settings_;
};

} // namespace tw3::ui
