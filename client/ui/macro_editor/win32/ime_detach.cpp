#include "client/ui/macro_editor/win32/ime_detach.h"

#include <imm.h>

namespace tw3::ui {

namespace {
BOOL CALLBACK RestoreChild(HWND child, LPARAM) noexcept {
    ImmAssociateContextEx(child, nullptr, IACE_DEFAULT);
    return TRUE;
}
} // namespace

void ImeDetach::Detach(HWND window) noexcept {
    Restore();
    if (!window) return;
    window_ = window;
    ImmAssociateContextEx(window, nullptr, 0);
    ImmAssociateContextEx(window, nullptr, IACE_CHILDREN);
}

void ImeDetach::Restore() noexcept {
    if (!window_) return;
    const HWND window = window_;
    window_ = nullptr;
    if (!IsWindow(window)) return;
    ImmAssociateContextEx(window, nullptr, IACE_DEFAULT);
    EnumChildWindows(window, RestoreChild, 0);
}

} // namespace tw3::ui
