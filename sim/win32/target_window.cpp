// tw3target: the text window that simulated keys type into. One top-level window titled
// "TW3 target" with a multi-line edit control (id 100) that holds the focus. Other processes
// steer it with messages to the top-level window:
//   WM_APP      brings it to the foreground with the edit focused; returns 1
//   WM_APP + 1  empties the edit; returns 1
//   WM_APP + 2  wParam a virtual key: 1 while GetAsyncKeyState says it is down, else 0
//   WM_APP + 3  the number of keys (virtual keys 0x08..0xFE) GetAsyncKeyState says are down
#include "common/win32/winapi.h"

namespace {

constexpr int kEditId = 100;
HWND g_edit = nullptr;

void Focus(HWND window) {
    SetForegroundWindow(window);
    SetActiveWindow(window);
    SetFocus(g_edit);
}

LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    switch (msg) {
    case WM_CREATE:
        g_edit =
            CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, 0, 0,
                            0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
        return g_edit ? 0 : -1;
    case WM_SIZE: MoveWindow(g_edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE); return 0;
    case WM_SETFOCUS: SetFocus(g_edit); return 0;
    case WM_APP: Focus(window); return 1;
    case WM_APP + 1: SetWindowTextW(g_edit, L""); return 1;
    case WM_APP + 2: return (GetAsyncKeyState(static_cast<int>(wParam & 0xFF)) & 0x8000) ? 1 : 0;
    case WM_APP + 3: {
        int down = 0;
        for (int vk = 0x08; vk <= 0xFE; ++vk)
            if (GetAsyncKeyState(vk) & 0x8000) ++down;
        return down;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, msg, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"Tw3TargetWindow";
    if (!RegisterClassW(&wc)) return 1;
    // Below the client's main window (452 pixels high at the top left), so neither hides the other.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"TW3 target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 480, 520,
                                  300, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    Focus(window);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
