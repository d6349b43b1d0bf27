// A child control driven by an object of ours: subclassed with SetWindowSubclass, with a virtual
// message handler. Windows keeps the object's address, so it is neither copied nor moved.
#pragma once

#include "client/ui/win32/winapi.h"

namespace tw3::ui::win32 {

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window();

    // Subclasses the control; false if it has no window or is already someone's.
    bool Attach(HWND window) noexcept;
    void Detach() noexcept;
    HWND Handle() const noexcept { return window_; }

    // The object subclassing `window`, if one of ours does.
    static Window* FromHandle(HWND window) noexcept;

    // A message the parent received about this control (WM_DRAWITEM, WM_NOTIFY, WM_CTLCOLOR*, the
    // control's WM_COMMAND): true when handled, with the parent's answer in `result`.
    virtual bool OnReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // A queued message for this control or one of its children, seen before it is dispatched. It
    // may change the message; true swallows it.
    virtual bool PreTranslate(MSG& message);

    // Whether the calling thread is the one that owns the control (only that thread may paint it).
    bool OnOwnThread() const noexcept;

protected:
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    // Called once the control is gone (after WM_NCDESTROY), before the handle is forgotten.
    virtual void OnDetached() {}

private:
    static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR) noexcept;
    static LRESULT ProcedureBody(HWND, UINT, WPARAM, LPARAM, DWORD_PTR) noexcept;
    HWND window_ = nullptr;
};

} // namespace tw3::ui::win32
