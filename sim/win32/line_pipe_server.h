// A control channel of text lines on a named pipe, local to the machine: each line a client sends
// is answered with one answer text and a line end. Lines longer than the limit end the connection
// after "error line too long". Both simulators serve their commands this way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tw3::sim {

using LineRunner = std::function<std::string(const std::string& line)>;

// Only a pipe name of this machine (\\.\pipe\NAME) is taken, never any other kind of path.
bool IsLocalPipeName(const std::wstring& name);

// Starts serving on threads of its own, one per connection, until the process ends. Only the first
// process to claim the name serves it. False when the name is not a local pipe or is taken.
bool StartLinePipeServer(const std::wstring& name, LineRunner run, size_t maxLine);

} // namespace tw3::sim
