// The browser command that opens an address when the shell's own "open" fails.
#pragma once

#include <string>
#include <string_view>

namespace tw3::ui {

// The command line that opens `address` with the class's open command: the command cut before
// "%1" with its quotes, else before a bare %1, else whole, then a blank and the address.
std::wstring BrowserCommandLine(std::wstring_view openCommand, std::wstring_view address);

} // namespace tw3::ui
