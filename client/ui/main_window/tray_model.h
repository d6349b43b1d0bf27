// What the tray icon shows. The attach watcher and the macro player both report, from their own
// threads, so the read-compare-write of the icon ids is done under one lock.
#pragma once

#include <mutex>

namespace tw3::ui {

inline constexpr int kIconApp = 128;
inline constexpr int kIconAttached = 141;
inline constexpr int kIconPlaying = 142;

class TrayIconChoice {
public:
    enum class Mode { Remember, Playing };
    // Mode Remember with an id shows and remembers it; with 0 shows the remembered one; Playing
    // shows the playing icon without remembering it. Returns the icon to switch to, or 0 when the
    // shown one stays.
    int Show(Mode mode, int id) noexcept {
        std::lock_guard lock(lock_);
        int want = kIconPlaying;
        if (mode == Mode::Remember) {
            if (id != 0) remembered_ = id;
            want = remembered_;
        }
        if (want == current_) return 0;
        current_ = want;
        return want;
    }
    int Current() noexcept {
        std::lock_guard lock(lock_);
        return current_;
    }

private:
    std::mutex lock_;
    int current_ = kIconApp, remembered_ = kIconApp;
};

} // namespace tw3::ui
