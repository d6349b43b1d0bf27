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

} // namespace tw3::app
