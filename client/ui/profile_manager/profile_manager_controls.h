// The profile manager's controls by number (dialog 131): the template, the dialog and the Wine
// tests name them. It has no private messages or timers of its own.
#pragma once

namespace tw3::ui::profile_manager {

enum Control : int {
    kList = 1007,
    kLoad = 1008,
    kAdd = 1010,
    kDelete = 1011,
    kApply = 1012,
};

} // namespace tw3::ui::profile_manager
