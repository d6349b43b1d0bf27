// tw3sim, the control tool of the simulators: what one command line asks for, as the lines it
// sends to the filter simulator's control pipe and to the simulated Crelink.dll's pipe.
//
//   tw3sim [--filter PIPE] [--hid PIPE] COMMAND ...
//     press KEY | release KEY | tap KEY    a stroke of the key (tap: press, then release)
//     stroke MAKE FLAGS                   a raw stroke (flags: 1 release, 2 E0, 4 E1)
//     type TEXT...                        the text typed as strokes, with Shift where it needs it
//     macro KEY                           a macro-key report: bank, m1..m5, release or a number
//     attach STATE                        the keyboard's attach state (1 attached, 0 gone)
//     status                              what both simulators saw
//     wait                                returns once every injected report has become input
//
// KEY is a name (A, 5, F12, Shift, RCtrl, Enter, Space, Up, Pause, Num7, ...; any letter case) or
// a key code (0x11e: the code with 0x100 for E0 keys).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keycodes/key_code.h"

namespace tw3::simtool {

inline constexpr char kDefaultFilterPipe[] = "\\\\.\\pipe\\tw3sim-filter";
inline constexpr char kDefaultHidPipe[] = "\\\\.\\pipe\\tw3sim-hid";
// The variables that name the pipes when no option does.
inline constexpr char kFilterPipeVariable[] = "TW3_FILTER_CONTROL";
inline constexpr char kHidPipeVariable[] = "TW3_HID_PIPE";

enum class Channel { Filter, Hid };

struct Request {
    Channel channel;
    std::string line;
    std::string label = {}; // printed before the answer, when there is one
    bool operator==(const Request&) const = default;
};

struct Plan {
    std::string filterPipe, hidPipe; // from the options; empty when not given
    std::vector<Request> requests;
    std::string error; // not empty: a usage error, nothing is sent
};

// 0 when the text names no key.
KeyCode ParseKey(std::string_view text);
// The stroke of a key code's press or release: "MAKE FLAGS" as the filter simulator takes it.
std::string StrokeLine(KeyCode code, bool release);

Plan PlanCommand(const std::vector<std::string>& args);

} // namespace tw3::simtool
