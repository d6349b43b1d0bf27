// devcon.exe: installs a driver for a new root-enumerated device, updates the driver of present
// devices, removes devices, driver packages and a class filter (installer/devcon/devcon_core.h).
// Prints one line and exits with 0 on success.
#include "installer/devcon/win32/winapi.h"

#include <new>
#include <string>
#include <vector>

#include "installer/devcon/devcon_core.h"
#include "installer/devcon/win32/setupapi_port.h"

namespace {

// A console gets the text as it is; a pipe or a file gets UTF-8.
void WriteLine(DWORD which, const std::u16string& line) noexcept {
    const HANDLE h = GetStdHandle(which);
    // A process started without standard handles gets null here, and the line is dropped.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    const std::wstring text = std::wstring(line.begin(), line.end()) + L"\r\n";
    DWORD mode = 0, written = 0;
    // GetConsoleMode fails for anything but a console, which makes it the test for redirected
    // output.
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or written.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
    WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::u16string CurrentFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    // When the buffer is too small the result is the size needed, terminator included; on success
    // it is the length without it. Hence n >= size means try again with n units.
    if (n >= folder.size()) {
        folder.assign(n, L'\0');
        n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    }
    // Also catches a folder that grew between the two calls. The empty result makes a relative INF
    // path fail in ParseArguments, while a full path still works.
    if (n == 0 || n >= folder.size()) return {};
    return std::u16string(folder.begin(), folder.begin() + n);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        std::vector<std::u16string> args;
        // Starts at 1 to skip the program name, which ParseArguments does not expect.
        for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
        tw3::devcon::SetupApiPort port;
        const tw3::devcon::Outcome outcome = tw3::devcon::Run(args, CurrentFolder(), port);
        if (!outcome.out.empty()) WriteLine(STD_OUTPUT_HANDLE, outcome.out);
        if (!outcome.err.empty()) WriteLine(STD_ERROR_HANDLE, outcome.err);
        return outcome.exitCode;
    } catch (const std::bad_alloc&) {
        WriteLine(STD_ERROR_HANDLE, u"devcon: out of memory");
    } catch (...) {
        WriteLine(STD_ERROR_HANDLE, u"devcon: unexpected failure");
    }
    // Reached only after an exception, which thus exits with the same code as a failed device
    // step.
    return tw3::devcon::kStepFailed;
}
