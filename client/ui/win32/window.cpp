#include "client/ui/win32/window.h"

#include "common/win32/callback_fault.h"

namespace tw3::ui::win32 {
namespace {
constexpr UINT_PTR kSubclassId = 0x54573355; // 'TW3U'
}

Window::~Window() { Detach(); }

bool Window::Attach(HWND window) noexcept {
    // Setting the same procedure and id again would only replace the stored address, silently
    // cutting off the object already attached, hence the FromHandle test.
    if (!window || window_ || FromHandle(window)) return false;
    if (!SetWindowSubclass(window, Procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return false;
    window_ = window;
    return true;
}

void Window::Detach() noexcept {
    if (!window_) return;
    RemoveWindowSubclass(window_, Procedure, kSubclassId);
    window_ = nullptr;
}

Window* Window::FromHandle(HWND window) noexcept {
    DWORD_PTR data = 0;
    if (!window || !GetWindowSubclass(window, Procedure, kSubclassId, &data)) return nullptr;
    return reinterpret_cast<Window*>(data);
}

bool Window::OnReflected(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
bool Window::PreTranslate(MSG&) { return false; }

bool Window::OnOwnThread() const noexcept {
    return window_ && GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId();
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) { return Default(message, wParam, lParam); }

LRESULT Window::Default(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return DefSubclassProc(window_, message, wParam, lParam);
}

// Within a fault frame of its own, as Dialog::Procedure.
LRESULT CALLBACK Window::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                   DWORD_PTR data) noexcept {
    return tw3::win32::AtCallbackEdge([&] { return ProcedureBody(window, message, wParam, lParam, data); });
}

LRESULT Window::ProcedureBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR data) noexcept {
    auto* self = reinterpret_cast<Window*>(data);
    if (message == WM_NCDESTROY) {
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        RemoveWindowSubclass(window, Procedure, kSubclassId);
        self->window_ = nullptr;
        try {
            self->OnDetached();
        } catch (...) {
        }
        return result;
    }
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind through Windows; the control falls back to its own handling.
        return DefSubclassProc(window, message, wParam, lParam);
    }
}

} // namespace tw3::ui::win32
