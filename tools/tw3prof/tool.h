// tw3prof: the suite's command-line tool for key codes, profiles and key tables. Each command
// lives in a cmd_*.cpp file of this folder and registers itself with a static Registration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw3::prof {

// Thrown by commands for bad arguments: main prints "tw3prof: <message>" and exits 2.
struct UsageError {
    std::string message;
};

// UTF-8 text to standard output (UTF-16 through the console on a Windows console).
void Print(std::string_view utf8);
void PrintLine(std::string_view utf8);
void PrintError(std::string_view utf8);

// Decimal or 0x hexadecimal, the whole text, no sign; nullopt when it is not a number or too big.
std::optional<uint32_t> ParseNumber(std::string_view text);

struct Command {
    const char* name;
    const char* usage;                                // one line, shown by "tw3prof help"
    int (*run)(const std::vector<std::string>& args); // args after the command name; exit code
};

struct Registration {
    explicit Registration(const Command& command);
};

const std::vector<Command>& Commands();

} // namespace tw3::prof
