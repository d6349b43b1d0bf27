#include <charconv>
#include <cstdio>
#include <exception>

#include "common/utf16.h"
#include "tools/tw3prof/tool.h"

#if defined(_WIN32)
#include "common/win32/winapi.h"

#include <shellapi.h>
#endif

namespace tw3::prof {

namespace {
std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

#if defined(_WIN32)
bool WriteConsoleText(DWORD which, std::string_view utf8) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    const std::u16string wide = Utf8ToUtf16(utf8);
    DWORD written = 0;
    return WriteConsoleW(h, AsWide(wide.c_str()), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}
#endif

void Write(FILE* stream, std::string_view utf8) {
#if defined(_WIN32)
    if (WriteConsoleText(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, utf8)) return;
#endif
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
}
} // namespace

Registration::Registration(const Command& command) { Registry().push_back(command); }
const std::vector<Command>& Commands() { return Registry(); }

void Print(std::string_view utf8) { Write(stdout, utf8); }
void PrintLine(std::string_view utf8) {
    Write(stdout, utf8);
    Write(stdout, "\n");
}
void PrintError(std::string_view utf8) {
    std::fflush(stdout);
    Write(stderr, utf8);
    Write(stderr, "\n");
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {
int Help() {
    PrintLine("usage: tw3prof COMMAND [ARGS...]");
    for (const Command& c : Commands()) PrintLine(std::string("  ") + c.usage);
    return 0;
}

std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) args.push_back(Utf16ToUtf8(FromWide(wide[i])));
    if (wide) LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}
} // namespace

} // namespace tw3::prof

int main(int argc, char** argv) {
    using namespace tw3::prof;
    try {
        std::vector<std::string> args = Arguments(argc, argv);
        if (args.empty()) {
            PrintError("tw3prof: no command given (try: tw3prof help)");
            return 2;
        }
        const std::string name = args.front();
        args.erase(args.begin());
        if (name == "help" || name == "--help" || name == "-h") return Help();
        for (const Command& c : Commands()) {
            if (name == c.name) return c.run(args);
        }
        PrintError("tw3prof: unknown command '" + name + "' (try: tw3prof help)");
        return 2;
    } catch (const UsageError& e) {
        PrintError("tw3prof: " + e.message);
        return 2;
    } catch (const std::exception& e) {
        PrintError(std::string("tw3prof: ") + e.what());
        return 1;
    }
}
