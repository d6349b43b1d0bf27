/*
 * Turns a static control into a link. Subclass attaches to the control, settles the address and
 * underlines the font; afterwards the parent's reflected messages colour the text and lead a click
 * to Open, while the cursor is handled in the control's own procedure.
 */
#include "client/ui/win32/hyperlink.h"

namespace tw3::ui::win32 {

std::wstring HyperlinkFailureText(const std::wstring& address) { return L"Unable to open hyperlink:\n\n" + address; }

bool Hyperlink::Subclass(HWND control, std::wstring address) {
    if (!Attach(control)) return false;
    if (address.empty()) {
        wchar_t text[1024] = {};
        GetWindowTextW(control, text, 1024);
        address = text;
    }
    address_ = std::move(address);
    // Without SS_NOTIFY a static control sends its parent no STN_CLICKED, and OnReflected would
    // see no click.
    SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) | SS_NOTIFY);
    LOGFONTW font{};
    if (HFONT current = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        current && GetObjectW(current, sizeof font, &font)) {
        font.lfUnderline = TRUE;
        // The control uses the font without owning it, so underlined_ keeps it alive.
        underlined_.Reset(CreateFontIndirectW(&font));
        if (underlined_) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(underlined_.Get()), FALSE);
    }
    return true;
}

bool Hyperlink::Open() {
    const auto code =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address_.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; 2, for instance, means file not found.
    if (code > 32) return true;
    MessageBoxW(GetParent(Handle()), HyperlinkFailureText(address_).c_str(), nullptr, MB_OK | MB_ICONWARNING);
    return false;
}

bool Hyperlink::OnReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_CTLCOLORSTATIC) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 102, 204));
        SetBkMode(dc, TRANSPARENT);
        // A system colour brush belongs to Windows and is not deleted by its user.
        result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        return true;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
        Open();
        result = 0;
        return true;
    }
    (void)lParam;
    return false;
}

LRESULT Hyperlink::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETCURSOR) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // TRUE stops further processing, which would put the class cursor back.
        return TRUE;
    }
    return Default(message, wParam, lParam);
}

} // namespace tw3::ui::win32
