#include "client/ui/main_window/win32/program_following.h"

namespace tw3::ui {

ProgramFollowing::ProgramFollowing(SettingsStore& stored, Hooks hooks)
    : settings_(stored), hooks_(std::move(hooks)), follower_(settings_, *this) {}

void ProgramFollowing::Start(HWND window) {
    follower_.ReloadLinks();
    watch_.Start(window, [this](const std::u16string& program, bool ownProcess) {
        follower_.OnForeground(program, ownProcess);
    });
}

bool ProgramFollowing::OnTimer(UINT_PTR id) {
    if (id != ForegroundWatch::kPollTimer) return false;
    watch_.Poll();
    return true;
}

void ProgramFollowing::Decorate(ProfileMenu& menu) const {
    if (Automatic()) ShowAutomaticChoice(menu);
}

} // namespace tw3::ui
