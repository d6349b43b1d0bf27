// The main window's side of profiles that follow the program in front: the foreground watch on
// the window thread feeding the follower, and the settings view the profile core reads through.
#pragma once

#include <functional>

#include "client/profiles/program_follower.h"
#include "client/ui/main_window/win32/foreground_watch.h"

namespace tw3::ui {

class ProgramFollowing final : private FollowerPort {
public:
    struct Hooks {
        std::function<bool()> canSwitch;  // no macro playing, no dialog open, no Apply pending
        std::function<void()> loadActive; // loads the active profile and rebuilds the menu
    };
    ProgramFollowing(SettingsStore& stored, Hooks hooks);

    // What the profile core reads and writes: the stored settings, with the automatic choice.
    SettingsStore& Settings() { return settings_; }
    bool Automatic() const { return settings_.Automatic().has_value(); }

    // On the window thread, once the first profile is loaded.
    void Start(HWND window);
    void Stop() { watch_.Stop(); }
    // The window's WM_TIMER: true when the timer was the watch's.
    bool OnTimer(UINT_PTR id);

    // What kept a switch waiting may have ended.
    void Retry() { follower_.Retry(); }
    void SetPaused(bool paused) { follower_.SetPaused(paused); }
    bool Paused() const { return follower_.Paused(); }
    // The manager stored the list and its links.
    void LinksChanged() { follower_.ReloadLinks(); }
    // Marks the menu's checked item when the program in front chose it.
    void Decorate(ProfileMenu& menu) const;

private:
    bool CanSwitch() override { return hooks_.canSwitch(); }
    void LoadActive() override { hooks_.loadActive(); }

    FollowingSettings settings_;
    Hooks hooks_;
    ProgramFollower follower_;
    ForegroundWatch watch_;
};

} // namespace tw3::ui
