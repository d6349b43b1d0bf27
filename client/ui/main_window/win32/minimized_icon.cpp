#include "client/ui/main_window/win32/minimized_icon.h"

namespace tw3::ui {

bool PaintMinimized(HWND window, HICON icon) noexcept {
    if (!IsIconic(window)) return false;
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    DrawIcon(dc, (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2,
             (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2, icon);
    EndPaint(window, &ps);
    return true;
}

} // namespace tw3::ui
