// tw3sim: sends one command line's requests to the simulators' control pipes and prints their
// answers. Exit code 0 when every answer is good, 1 when one is an error or a simulator cannot be
// reached, 2 on a usage error.
#include <cstdio>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "common/win32/owners.h"
#include "common/win32/winapi.h"
#include "sim/tool/tw3sim_commands.h"

namespace {

using tw3::simtool::Channel;

// With length -1 the count n includes the closing NUL, hence the string of n - 1; the second call
// writes that NUL onto the string's own terminator. Text that cannot be converted gives an empty
// string.
std::string Utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<size_t>(n - 1) : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

// The option wins over the variable, and the variable over the built-in name.
std::wstring PipeName(const std::string& option, const char* variable, const char* fallback) {
    if (!option.empty()) return Wide(option);
    wchar_t value[256];
    const DWORD n = GetEnvironmentVariableW(Wide(variable).c_str(), value, 256);
    // 0 means unset or empty, and 256 or more means the value did not fit the buffer; both fall
    // back to the default name.
    if (n > 0 && n < 256) return std::wstring(value, n);
    return Wide(fallback);
}

// Opens its pipe at the first Ask and keeps it for later ones, so a command that uses one
// simulator never needs the other to be running.
class Connection {
public:
    explicit Connection(std::wstring name) : name_(std::move(name)) {}

    // The answer line, or an empty string when the simulator cannot be reached.
    std::string Ask(const std::string& line) {
        if (!pipe_ && !Connect()) return {};
        const std::string out = line + "\n";
        DWORD put = 0;
        if (!WriteFile(pipe_.Get(), out.data(), static_cast<DWORD>(out.size()), &put, nullptr)) return {};
        std::string answer;
        char c = 0;
        DWORD got = 0;
        // Reads byte by byte so that it stops exactly at the line end and takes nothing that
        // follows it.
        while (ReadFile(pipe_.Get(), &c, 1, &got, nullptr) && got == 1) {
            if (c == '\n') return answer;
            answer += c;
        }
        // The pipe closed before the line end: a partial answer is dropped and counts as none.
        return {};
    }
    const std::wstring& Name() const { return name_; }

private:
    // Retries only while the pipe is busy; a missing pipe fails at once. A successful wait
    // reserves nothing, and another client may take the instance first, hence the loop: at most 5
    // tries, each waiting up to 2 seconds.
    bool Connect() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            pipe_ = tw3::win32::UniqueFile(
                CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            if (pipe_) return true;
            // Busy: the server's next instance is not listening yet.
            if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(name_.c_str(), 2000)) return false;
        }
        return false;
    }

    std::wstring name_;
    tw3::win32::UniqueFile pipe_;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace tw3::simtool;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
    const Plan plan = PlanCommand(args);
    // A usage error ends the program before a pipe is opened; the usage text is shown only when
    // there were no arguments at all.
    if (!plan.error.empty()) {
        std::fprintf(stderr, "tw3sim: %s\n", plan.error.c_str());
        if (args.empty())
            std::fprintf(stderr,
                         "usage: tw3sim [--filter PIPE] [--hid PIPE] press|release|tap KEY | stroke MAKE FLAGS | "
                         "type TEXT | macro KEY | attach STATE | status | wait\n");
        return 2;
    }
    Connection filter(PipeName(plan.filterPipe, kFilterPipeVariable, kDefaultFilterPipe));
    Connection hid(PipeName(plan.hidPipe, kHidPipeVariable, kDefaultHidPipe));
    int rc = 0;
    for (const Request& r : plan.requests) {
        Connection& to = r.channel == Channel::Filter ? filter : hid;
        const std::string answer = to.Ask(r.line);
        // No answer stops the run, leaving later requests unsent, while an answer starting with
        // "error" only sets the exit code and the rest still go out.
        if (answer.empty()) {
            std::fprintf(stderr, "tw3sim: no answer from %s\n", Utf8(to.Name().c_str()).c_str());
            return 1;
        }
        if (answer.rfind("error", 0) == 0) rc = 1;
        std::printf("%s%s%s\n", r.label.c_str(), r.label.empty() ? "" : " ", answer.c_str());
    }
    return rc;
}
