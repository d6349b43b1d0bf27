// Whether the tray entry is in the notification area, apart from whether we want it there.
//
// At logon the client often starts before Explorer's notification area is ready: the shell then
// refuses the add, or takes it and answers only after its timeout (the call fails although the
// entry exists). A run that believed the first answer would stay without an icon, or never update
// one it has. So the entry is wanted from the first add until the last delete; while it is wanted
// and not known to be shown, an attempt goes out every 2 s for 2 minutes, and again for 2 minutes
// after every restart of the shell ("TaskbarCreated"). An attempt first modifies (the entry may
// exist after a timed-out add), then adds. At exit the entry is deleted if it was ever wanted,
// whatever the shell last said. Times are milliseconds of any steady clock.
#pragma once

#include <cstdint>

namespace tw3::ui {

class TrayPresence {
public:
    enum class Call { Add, Modify, Delete };
    // The shell's notification call: true when the shell says it was done.
    class Shell {
    public:
        virtual bool Notify(Call call) = 0;

    protected:
        ~Shell() = default;
    };

    static constexpr uint32_t kRetryMs = 2000;
    static constexpr uint32_t kRetryForMs = 120000;

    explicit TrayPresence(Shell& shell) noexcept : shell_(shell) {}

    // The entry is wanted from now on: added at once, retried while the shell refuses it.
    bool Want(uint64_t nowMs);
    // The icon or tip changed: a shown entry is modified; one that is not waits for its next add,
    // which carries the new look. A modify the shell refuses makes the entry not known to be shown.
    bool Update(uint64_t nowMs);
    // The shell restarted and forgot every entry.
    void ShellRestarted(uint64_t nowMs);
    // The retry timer went off.
    void Tick(uint64_t nowMs);
    // Deletes whatever was wanted; nothing is wanted after.
    void Remove();

    bool Wanted() const noexcept { return wanted_; }
    bool Shown() const noexcept { return shown_; }
    // Whether the retry timer should run now.
    bool Retrying() const noexcept { return wanted_ && !shown_ && retryUntil_ != 0; }

private:
    bool Attempt(bool modifyFirst);
    void Settle(uint64_t nowMs);

    Shell& shell_;
    bool wanted_ = false;
    bool shown_ = false;
    uint64_t retryUntil_ = 0; // 0: no retries left
};

} // namespace tw3::ui
