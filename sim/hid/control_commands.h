// The control channel of the simulated Crelink.dll: one command per line, one answer line each.
// The library serves it on the named pipe that the environment variable TW3_HID_PIPE names
// ("\\.\pipe\..."); without the variable there is no channel.
//
//   ping              ok
//   macro KEY         hands the keyboard's macro-key report KEY to every standing read on its key
//                     collection and answers once each callback has returned: ok delivered N.
//                     A read that is still being opened is waited for, up to 2 s.
//                     KEY: bank (0x1301), m1..m5 (0x1302..0x1306), release (0x0000), or the number.
//   led               the last LED (bank) report the client wrote: ok 05 03, or ok none
//   last              the last report written to the virtual device: ok 06 04 1e 00 ..., or ok none
//   wait              answers when every report written so far has become input: ok
//   release           releases every key and button the reports left down: ok
//   status            ok written=N delivered=N failed_reads=N led_writes=N key_reads=N held=1e,2a
//
// A connection may send any number of lines. A client that finds the pipe busy (ERROR_PIPE_BUSY:
// the next instance is not listening yet) waits for it with WaitNamedPipe and opens it again.
// Numbers in hexadecimal bytes are two lower-case digits. Anything else is answered with
// "error " and a reason; a failed command changes nothing.
#pragma once

#include <string>

#include "sim/hid/simulated_port.h"
#include "sim/hid/virtual_device.h"

namespace tw3::simhid {

inline constexpr char kHidPipeVariable[] = "TW3_HID_PIPE";
inline constexpr size_t kMaxCommandLine = 256;

// Runs one command line (without its line end) and returns the answer (without its line end).
std::string RunCommand(const std::string& line, SimulatedPort& port, VirtualDevice& device);

} // namespace tw3::simhid
