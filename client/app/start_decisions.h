// The portable decisions of a start: the single-instance outcome.
#pragma once

#include <string>
#include <vector>

namespace tw3::app {

// A "/Kill" argument in any letter case among the arguments after the program name.
bool HasKillArgument(const std::vector<std::wstring>& argumentsAfterProgram);

enum class MutexState {
    Created,   // this start owns it
    OtherOwns, // it existed already, or opening it was refused: another instance runs
    Failed,    // could be neither created nor opened
};

enum class StartAction {
    Run,        // carry on as the one instance
    KillAndEnd, // tell a running instance to exit (when one is found), then end this start
    OpenAndEnd, // tell the running instance to open its window (when found), then end
};

// "/Kill" never starts a client; another owner of the mutex means another client, found or not,
// because two would share the key events.
StartAction DecideStart(bool kill, MutexState mutex) noexcept;

} // namespace tw3::app
