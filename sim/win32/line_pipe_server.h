// A control channel of text lines on a named pipe, local to the machine: each line a client sends
// is answered with one answer text and a line end. Lines longer than the limit end the connection
// after "error line too long", the rest of the line unread. Both simulators serve their commands
// this way. At most kMaxLineConnections are served at once (one more is answered "error busy" and
// let go); a connection that sends nothing for kLineReadLimitMs, or does not take an answer within
// kLineWriteLimitMs, is ended.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tw3::sim {

inline constexpr int kMaxLineConnections = 16;
inline constexpr unsigned kLineReadLimitMs = 5000;
inline constexpr unsigned kLineWriteLimitMs = 2000;
inline constexpr unsigned kLineLingerMs = 500;

using LineRunner = std::function<std::string(const std::string& line)>;

// Only a pipe name of this machine (\\.\pipe\NAME) is taken, never any other kind of path.
bool IsLocalPipeName(const std::wstring& name);

// Starts serving on threads of its own, one per connection, until the process ends. Only the first
// process to claim the name serves it. False when the name is not a local pipe or is taken.
bool StartLinePipeServer(const std::wstring& name, LineRunner run, size_t maxLine);

} // namespace tw3::sim
