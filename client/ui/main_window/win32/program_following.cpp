#include "client/ui/main_window/win32/program_following.h"

namespace tw3::ui {

ProgramFollowing::ProgramFollowing(SettingsStore& stored, Hooks hooks)
    : settings_(stored), hooks_(std::move(hooks)), follower_(settings_, *this) {}

void ProgramFollowing::Start(HWND window) {
    window_ = window;
    LinksChanged();
}

void ProgramFollowing::Stop() {
    window_ = nullptr;
    watch_.Stop();
}

void ProgramFollowing::LinksChanged() {
    follower_.ReloadLinks();
    // Nothing to follow, nothing to watch: without a link the client looks at no window in front.
    if (!follower_.HasLinks() || !window_) {
        watch_.Stop();
        return;
    }
    if (!watch_.Running())
        watch_.Start(window_, [this](const std::u16string& program, bool ownProcess) {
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
