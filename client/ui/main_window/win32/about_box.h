// The About box: modeless, at most one at a time. Its link opens the maker's address.
#pragma once

#include <memory>

#include "client/ui/win32/winapi.h"

namespace tw3::ui {

class AboutBox {
public:
    AboutBox();
    ~AboutBox();
    AboutBox(const AboutBox&) = delete;
    AboutBox& operator=(const AboutBox&) = delete;

    // Shows the box over `parent`, unless one is shown already; `noDriver`: a stand-in for the
    // drivers is in use, which the product line says.
    void Show(HWND parent, bool noDriver);
    // Closes it, if it is shown.
    void Close() noexcept;

private:
    class Window;
    std::unique_ptr<Window> window_; // while shown, and until the next Show after it went
    bool shown_ = false;
};

} // namespace tw3::ui
