/*
 * Turns a start's arguments and mutex outcome into one action, and builds a browser command line
 * from an open command.
 */
#include "client/app/start_decisions.h"

#include <cwctype>

namespace tw3::app {

namespace {

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    // Equal sizes let the loop index both views with one counter.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    return true;
}

} // namespace

bool HasKillArgument(const std::vector<std::wstring>& arguments) {
    for (const std::wstring& a : arguments)
        if (EqualsNoCase(a, L"/Kill")) return true;
    return false;
}

StartAction DecideStart(bool kill, MutexState mutex) noexcept {
    // Tested first because wWinMain makes no mutex for a kill: the state is then still Failed,
    // which below would mean Run.
    if (kill) return StartAction::KillAndEnd;
    // A mutex that can be neither made nor opened tells nothing: run rather than vanish.
    return mutex == MutexState::OtherOwns ? StartAction::OpenAndEnd : StartAction::Run;
}

std::wstring BrowserCommandLine(std::wstring_view command, std::wstring_view address) {
    std::wstring_view head = command;
    // The quoted form goes first: a search for the bare one would stop inside the quotes and leave
    // an opening quote behind.
    if (const size_t quoted = command.find(L"\"%1\""); quoted != std::wstring_view::npos)
        head = command.substr(0, quoted);
    else if (const size_t bare = command.find(L"%1"); bare != std::wstring_view::npos) head = command.substr(0, bare);
    std::wstring line(head);
    line += L' ';
    line += address;
    return line;
}

} // namespace tw3::app
