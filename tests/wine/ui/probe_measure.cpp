// Loaded into the program under test through the UI probe's message hook (ui_probe measure, and
// dpichange, which first sends the window a WM_DPICHANGED): on the window's own thread, where its
// fonts are, it measures the text of the window and of each of its children with the font that
// control draws with (WM_GETFONT) and hands the lines back to the probe's answer window by
// WM_COPYDATA. One line a window, tab separated:
//   id class style rect(l,t,r,b on the screen) text-extent(w,h) font-height dpi text
#include "common/win32/winapi.h"

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void Line(HWND window, std::wstring& out) {
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    for (wchar_t& c : text)
        if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
    RECT r{};
    GetWindowRect(window, &r);
    // A window that answers no font (an owner-drawn button whose caption is in its pictures) has
    // nothing measured: font height 0.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    SIZE extent{};
    LOGFONTW f{};
    if (font) GetObjectW(font, sizeof f, &f);
    int dpi = 0;
    if (const HDC dc = GetDC(window)) {
        if (font) {
            const HGDIOBJ old = SelectObject(dc, font);
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            SelectObject(dc, old);
        }
        dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(window, dc);
    }
    wchar_t head[256];
    swprintf(head, 256, L"%d\t%ls\t%lx\t%ld,%ld,%ld,%ld\t%ld,%ld\t%ld\t%d\t", GetDlgCtrlID(window), cls,
             static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)), r.left, r.top, r.right, r.bottom, extent.cx,
             extent.cy, f.lfHeight, dpi);
    out += head;
    out += text;
    out += L'\n';
}

BOOL CALLBACK EachChild(HWND child, LPARAM out) {
    // Shown by its own style: the window of a program that lives in the tray may be hidden itself.
    if (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) Line(child, *reinterpret_cast<std::wstring*>(out));
    return TRUE;
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK MeasureHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT ask = RegisterWindowMessageW(L"TW3ProbeMeasure");
    static const UINT dpiChange = RegisterWindowMessageW(L"TW3ProbeDpiChange");
    auto* m = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && (m->message == ask || m->message == dpiChange)) {
        if (m->message == dpiChange) {
            // As Windows sends it on a move to a monitor of another DPI; Wine has one DPI for all.
            RECT suggested{};
            GetWindowRect(m->hwnd, &suggested);
            const auto dpi = static_cast<WORD>(m->lParam);
            SendMessageW(m->hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        }
        std::wstring lines;
        Line(m->hwnd, lines);
        EnumChildWindows(m->hwnd, EachChild, reinterpret_cast<LPARAM>(&lines));
        const std::string bytes = Utf8(lines);
        COPYDATASTRUCT data{0x4D454153, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
        SendMessageW(reinterpret_cast<HWND>(m->wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(m->hwnd),
                     reinterpret_cast<LPARAM>(&data));
        m->message = WM_NULL; // the program itself never sees the question
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
