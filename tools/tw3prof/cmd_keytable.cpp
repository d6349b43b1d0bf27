// keytable FILE: the driver key table that the client compiles from a profile file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "client/engine/driver_key_table.h"
#include "client/profiles/native_stores.h"
#include "common/utf16.h"
#include "tools/tw3prof/tool.h"

namespace tw3::prof {
namespace {

// One line per entry: index, notify, disposition, make code and flags, in hex; the event
// handle is left out, it only means something inside the running client.
int KeyTableCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) throw UsageError{"keytable needs one FILE"};
    // A regular file only, as the other commands take: a FIFO or a device would hold the read for ever.
    const std::unique_ptr<FileReader> file = NativeFileSystem().OpenForReading(Utf8ToUtf16(args[0]));
    if (!file) {
        PrintError("tw3prof: cannot open '" + args[0] + "' (missing, not readable or not a regular file)");
        return 1;
    }
    std::vector<uint8_t> bytes(sizeof(ProfileBlock));
    const size_t got = file->Read(bytes.data(), bytes.size());
    if (got != bytes.size() || bytes[0] != 'T' || bytes[1] != 'W') {
        PrintError("tw3prof: '" + args[0] + "' is not a profile file");
        return 1;
    }
    const auto block = std::make_unique<ProfileBlock>();
    std::memcpy(block.get(), bytes.data(), sizeof(ProfileBlock));
    engine::DriverKeyTable table{};
    engine::CompileDriverKeyTable(table, block.get(), nullptr);
    for (int n = 0; n < engine::kKeyEventCount; ++n) {
        const DriverKeyEntry& e = table.entries[n];
        char line[64];
        std::snprintf(line, sizeof line, "%x %x %x %x %x", n, e.notify, e.disposition, e.makeCode, e.flags);
        PrintLine(line);
    }
    return 0;
}

const Registration kKeyTable{
    {"keytable", "keytable FILE                              the driver key table of a profile file", KeyTableCommand}};

} // namespace
} // namespace tw3::prof
