// A static text that opens its address with the shell when clicked: underlined, blue, with a hand
// cursor. When the shell cannot open it the user is told so, with the address.
#pragma once

#include "client/ui/win32/window.h"
#include "common/win32/owners.h"

#include <string>

namespace tw3::ui::win32 {

class Hyperlink : public Window {
public:
    // Subclasses the static control and takes its address (the control's text when `address` is empty).
    bool Subclass(HWND control, std::wstring address = L"");
    const std::wstring& Address() const noexcept { return address_; }
    // Opens the address; false (after the warning) when the shell could not.
    bool Open();

    bool OnReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::wstring address_;
    tw3::win32::UniqueFont underlined_;
};

// The warning shown when an address cannot be opened.
std::wstring HyperlinkFailureText(const std::wstring& address);

} // namespace tw3::ui::win32
