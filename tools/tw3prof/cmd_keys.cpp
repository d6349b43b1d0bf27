// Key code commands: names of keys and the list of rebind targets.
#include <cstdio>

#include "common/utf16.h"
#include "keycodes/key_tables.h"
#include "tools/tw3prof/tool.h"

namespace tw3::prof {
namespace {

uint32_t NumberArgument(const std::string& text, const char* what, uint32_t max) {
    const auto value = ParseNumber(text);
    if (!value || *value > max) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "0x%X", static_cast<unsigned>(max));
        throw UsageError{std::string("bad ") + what + " '" + text + "' (a number from 0 to " + limit +
                         ", decimal or 0x hex)"};
    }
    return *value;
}

// keyname CODE | keyname --injection CODE [--status WORD]; options may stand anywhere.
int KeyNameCommand(const std::vector<std::string>& args) {
    bool injection = false;
    std::optional<std::string> code, status;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--injection") {
            injection = true;
        } else if (a == "--status") {
            if (i + 1 >= args.size()) throw UsageError{"--status needs a WORD"};
            if (status) throw UsageError{"--status given twice"};
            status = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            throw UsageError{"unknown option '" + a + "'"};
        } else if (!code) {
            code = a;
        } else {
            throw UsageError{"unexpected argument '" + a + "'"};
        }
    }
    if (!code) throw UsageError{"keyname needs a CODE"};
    if (status && !injection) throw UsageError{"--status only goes with --injection"};
    const auto key = static_cast<KeyCode>(NumberArgument(*code, "CODE", 0xFFFF));
    const std::u16string name =
        injection ? DisplayName(key, status ? NumberArgument(*status, "status WORD", 0xFFFFFFFF) : 0) : KeyName(key);
    PrintLine(Utf16ToUtf8(name));
    return 0;
}

int TargetsCommand(const std::vector<std::string>& args) {
    if (!args.empty()) throw UsageError{"targets takes no arguments"};
    for (int position = 0; position < kRebindTargetCount; ++position) {
        char head[32];
        std::snprintf(head, sizeof head, "%d 0x%03X ", position, static_cast<unsigned>(ListCode(position)));
        PrintLine(head + Utf16ToUtf8(ListName(position)));
    }
    return 0;
}

const Registration kKeyName{{"keyname", "keyname [--injection] CODE [--status WORD]   name of a key", KeyNameCommand}};
const Registration kTargets{
    {"targets", "targets                                    the 150 rebind targets", TargetsCommand}};

} // namespace
} // namespace tw3::prof
