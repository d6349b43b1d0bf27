// A hook on one window's procedure that needs no class of its own: several hooks may sit on the
// same window, each seeing every message before the window's own procedure. The first hook of a
// window replaces its procedure with a shared dispatcher and keeps the old one; every later hook
// copies it, so the last of the chain can always hand the message on. A process-wide map takes a
// window to the first hook of its chain. Windows keeps no pointer to a hook, but the map does, so a
// hook is neither copied nor moved.
#pragma once

#include "client/ui/win32/winapi.h"

namespace tw3::ui::win32 {

class SubclassWnd {
public:
    SubclassWnd() = default;
    SubclassWnd(const SubclassWnd&) = delete;
    SubclassWnd& operator=(const SubclassWnd&) = delete;
    virtual ~SubclassWnd();

    // Puts the hook first on `window`'s chain (after removing it from any window it was on);
    // nullptr only removes it. False when the window does not exist.
    bool Install(HWND window) noexcept;
    HWND Hooked() const noexcept { return window_; }

    // The message the dispatcher is delivering on this thread now (its window, message and
    // parameters), or nullptr outside a hooked message.
    static const MSG* CurrentMessage() noexcept;

protected:
    // A message of the hooked window. The default passes it on down the chain.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The next hook, or at the end of the chain the window's own procedure.
    LRESULT Next(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    static LRESULT DispatchBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void Remove() noexcept;

    HWND window_ = nullptr;
    WNDPROC saved_ = nullptr; // kept after removal: a hook removed while it runs still hands on
    SubclassWnd* next_ = nullptr;
};

} // namespace tw3::ui::win32
