// tw3filtersim PIPE: the simulated keyboard filter driver on a named pipe, driven from standard
// input, one command a line:
//   stroke MAKE FLAGS   a key stroke (numbers decimal or 0x hex); prints "passed" or "dropped",
//                       then " signalled N" when it signalled entry N's event
//   attach STATE        the keyboard's attach state; wakes the client's watcher
//   table               the table as 208 lines "index notify disposition makeCode flags" in hex
//   quit
// Prints "ready" once the pipe accepts connections.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "client/engine/win32/kernel_events.h"
#include "common/utf16.h"
#include "sim/filter_sim.h"

int wmain(int argc, wchar_t** argv) {
    using namespace tw3;
    if (argc != 2) {
        std::fprintf(stderr, "usage: tw3filtersim \\\\.\\pipe\\NAME\n");
        return 2;
    }
    engine::Win32Events events;
    sim::FilterSimulator simulator(events);
    if (!sim::StartPipeServer(FromWString(argv[1]), simulator)) {
        std::fprintf(stderr, "tw3filtersim: cannot create the pipe\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        auto number = [&words]() {
            std::string w;
            words >> w;
            return static_cast<long>(std::strtol(w.c_str(), nullptr, 0));
        };
        if (command == "stroke") {
            const long make = number(), flags = number();
            const auto r = simulator.Stroke(static_cast<uint16_t>(make), static_cast<uint16_t>(flags));
            std::printf("%s", r.dropped ? "dropped" : "passed");
            if (r.signalled >= 0) std::printf(" signalled %d", r.signalled);
            std::printf("\n");
        } else if (command == "attach") {
            simulator.SetAttachState(static_cast<int32_t>(number()));
            std::printf("ok\n");
        } else if (command == "table") {
            const engine::DriverKeyTable t = simulator.Table();
            for (int n = 0; n < engine::kKeyEventCount; ++n) {
                const DriverKeyEntry& e = t.entries[n];
                std::printf("%x %x %x %x %x\n", n, e.notify, e.disposition, e.makeCode, e.flags);
            }
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            std::printf("unknown command\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
