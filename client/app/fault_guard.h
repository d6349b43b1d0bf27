// The client's last-chance handler. A fault that nobody handles (an exception or a fatal signal,
// in any thread) must not leave a key held down by us or the key table in the driver: the
// handler runs the action the main window set (let go of every injected key and button, withdraw
// the table), appends a line to the fault log and lets the process end.
#pragma once

#include <string>

namespace tw3::app {

using FaultAction = void (*)(void* context) noexcept;

// The log in the user's application-data folder, under the suite's own folder.
std::wstring FaultLogPath();

// Installs the handlers for the whole process; the log goes to `logPath`.
void InstallFaultGuard(const std::wstring& logPath) noexcept;
// What the handler does before it writes the log; nullptr for nothing (before start-up is done
// and once shutdown begins).
void SetFaultAction(FaultAction action, void* context) noexcept;

} // namespace tw3::app
