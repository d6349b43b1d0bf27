#include "client/ui/win32/window_scale.h"

#include "client/ui/model/display_scale.h"
#include "common/function_table.h"
#include "common/win32/owners.h"

namespace tw3::ui::win32 {
namespace {

struct DpiFunctions {
    UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
    BOOL(WINAPI* setDialogDpiChangeBehavior)(HWND, int, int) = nullptr;
};

// Bound once; user32 stays loaded for the life of the process. Each function is bound alone, as
// each came with another release.
const DpiFunctions& Functions() noexcept {
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        const auto lookup = tw3::win32::ExportsOf(GetModuleHandleW(L"user32.dll"));
        (void)BindFunctions(lookup, Named{"GetDpiForWindow", f.getDpiForWindow});
        (void)BindFunctions(lookup, Named{"SetDialogDpiChangeBehavior", f.setDialogDpiChangeBehavior});
        return f;
    }();
    return functions;
}

// Fixed for the life of the process, so asked once.
int SystemDpi() noexcept {
    static const int dpi = [] {
        const HDC screen = GetDC(nullptr);
        if (!screen) return kBaseDpi;
        const int caps = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        return caps > 0 ? caps : kBaseDpi;
    }();
    return dpi;
}

} // namespace

int DpiOfWindow(HWND window) noexcept {
    if (window && Functions().getDpiForWindow)
        if (const UINT dpi = Functions().getDpiForWindow(window); dpi > 0) return static_cast<int>(dpi);
    return SystemDpi();
}

int ScaleOfWindow(HWND window) noexcept { return ScaleForDpi(DpiOfWindow(window)); }

void KeepDialogScalingOurs(HWND dialog) noexcept {
    constexpr int kDisableAll = 1; // DDC_DISABLE_ALL
    if (Functions().setDialogDpiChangeBehavior)
        (void)Functions().setDialogDpiChangeBehavior(dialog, kDisableAll, kDisableAll);
}

} // namespace tw3::ui::win32
