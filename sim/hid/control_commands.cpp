/*
 * Turns one line of text into an action on the simulated keyboard and a one-line answer starting
 * with "ok" or "error". The first word picks the command, in any letter case, and counts only with
 * the right number of arguments. Macro keys and LED data go through the port, written bytes and
 * held keys through the device; nothing is kept here between calls.
 */
#include "sim/hid/control_commands.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

namespace tw3::simhid {
namespace {

std::string Hex(const std::vector<uint8_t>& bytes, const char* separator) {
    std::string out;
    char digits[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += separator;
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

std::string OkBytes(const std::vector<uint8_t>& bytes) { return bytes.empty() ? "ok none" : "ok " + Hex(bytes, " "); }

} // namespace

std::string RunCommand(const std::string& line, SimulatedPort& port, VirtualDevice& device) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return "error empty command";
    std::string command = words[0];
    // The cast matters: tolower is undefined for negative values, which a plain char above 0x7F
    // may have.
    for (char& c : command) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t arguments = words.size() - 1;
    auto wants = [&](size_t n) { return arguments == n; };

    if (command == "ping" && wants(0)) return "ok";
    if (command == "macro" && wants(1)) {
        uint16_t value = 0;
        if (!ParseMacroKey(words[1], &value)) return "error not a macro-key report: " + words[1];
        // A client that has just started may not have its read open yet.
        const int delivered = port.DeliverMacroKey(value, std::chrono::milliseconds(2000));
        // Zero means that no read took the report, even after the wait.
        if (delivered == 0) return "error no standing read on the keyboard's key collection";
        return "ok delivered " + std::to_string(delivered);
    }
    if (command == "led" && wants(0)) return OkBytes(port.Leds().last);
    if (command == "last" && wants(0)) return OkBytes(device.LastWritten());
    if (command == "wait" && wants(0)) {
        device.WaitIdle();
        return "ok";
    }
    if (command == "release" && wants(0)) {
        device.ReleaseAll();
        return "ok";
    }
    if (command == "status" && wants(0)) {
        const VirtualDevice::Counters c = device.GetCounters();
        // Held usages are joined by commas without blanks, so the field stays one word; with no
        // key held it ends at "held=".
        return "ok written=" + std::to_string(c.written) + " delivered=" + std::to_string(c.delivered) +
               " failed_reads=" + std::to_string(c.failedReads) + " led_writes=" + std::to_string(port.Leds().writes) +
               " key_reads=" + std::to_string(port.OpenKeyReads()) + " held=" + Hex(device.HeldUsages(), ",");
    }
    for (const char* known : {"ping", "macro", "led", "last", "wait", "release", "status"})
        if (command == known) return "error wrong number of arguments for " + command;
    // Echoes the word as typed, not the lower-case copy used for matching.
    return "error unknown command: " + words[0];
}

} // namespace tw3::simhid
