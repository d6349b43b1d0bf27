#include "client/ui/model/browser_command.h"

namespace tw3::ui {

std::wstring BrowserCommandLine(std::wstring_view command, std::wstring_view address) {
    std::wstring_view head = command;
    if (const size_t quoted = command.find(L"\"%1\""); quoted != std::wstring_view::npos)
        head = command.substr(0, quoted);
    else if (const size_t bare = command.find(L"%1"); bare != std::wstring_view::npos) head = command.substr(0, bare);
    std::wstring line(head);
    line += L' ';
    line += address;
    return line;
}

} // namespace tw3::ui
