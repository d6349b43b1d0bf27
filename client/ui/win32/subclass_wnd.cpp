#include "client/ui/win32/subclass_wnd.h"

#include "common/win32/callback_fault.h"

#include <map>
#include <mutex>

namespace tw3::ui::win32 {
namespace {

struct HookMap {
    std::mutex lock;
    std::map<HWND, SubclassWnd*> first;
};

HookMap& Map() {
    static HookMap* map = new HookMap; // created on first use; hooks may outlive static destruction
    return *map;
}

thread_local const MSG* gCurrent = nullptr;

} // namespace

SubclassWnd::~SubclassWnd() { Remove(); }

const MSG* SubclassWnd::CurrentMessage() noexcept { return gCurrent; }

bool SubclassWnd::Install(HWND window) noexcept {
    Remove();
    if (!window) return true;
    if (!IsWindow(window)) return false;
    HookMap& map = Map();
    // Held across the swap of the procedure, so a message already reaching Dispatch on another
    // thread waits until the map has the entry.
    std::lock_guard lock(map.lock);
    auto found = map.first.find(window);
    if (found != map.first.end()) {
        // With A installed and then B, the map leads to B and B to A, and both hold the same saved
        // procedure, so either may be removed first.
        next_ = found->second;
        saved_ = next_->saved_;
        found->second = this;
    } else {
        next_ = nullptr;
        saved_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassWnd::Dispatch)));
        if (!saved_) return false;
        map.first.emplace(window, this);
    }
    window_ = window;
    return true;
}

void SubclassWnd::Remove() noexcept {
    if (!window_) return;
    HookMap& map = Map();
    std::lock_guard lock(map.lock);
    auto found = map.first.find(window_);
    if (found != map.first.end()) {
        if (found->second == this) {
            if (next_) {
                found->second = next_;
            } else {
                map.first.erase(found);
                // Only ours to put back while the dispatcher is still the window's procedure.
                if (IsWindow(window_) &&
                    GetWindowLongPtrW(window_, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SubclassWnd::Dispatch))
                    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved_));
            }
        } else {
            for (SubclassWnd* hook = found->second; hook; hook = hook->next_)
                if (hook->next_ == this) {
                    hook->next_ = next_;
                    break;
                }
        }
    }
    window_ = nullptr;
    next_ = nullptr;
}

LRESULT SubclassWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return Next(message, wParam, lParam); }

LRESULT SubclassWnd::Next(UINT message, WPARAM wParam, LPARAM lParam) {
    const MSG* current = gCurrent;
    // A hook removed while it runs has a null window_, so the window is taken from the message
    // being delivered.
    const HWND window = current ? current->hwnd : window_;
    if (next_) return next_->WindowProc(message, wParam, lParam);
    return saved_ ? CallWindowProcW(saved_, window, message, wParam, lParam)
                  : DefWindowProcW(window, message, wParam, lParam);
}

// Within a fault frame of its own, as Dialog::Procedure.
LRESULT CALLBACK SubclassWnd::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return tw3::win32::AtCallbackEdge([&] { return DispatchBody(window, message, wParam, lParam); });
}

LRESULT SubclassWnd::DispatchBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    MSG record{window, message, wParam, lParam, 0, {}};
    const MSG* outer = gCurrent;
    gCurrent = &record;
    LRESULT result = 0;
    try {
        SubclassWnd* first = nullptr;
        {
            HookMap& map = Map();
            std::lock_guard lock(map.lock);
            auto found = map.first.find(window);
            if (found != map.first.end()) first = found->second;
        }
        if (!first) {
            result = DefWindowProcW(window, message, wParam, lParam);
        } else if (message == WM_NCDESTROY) {
            // The window goes: every hook lets go, and its own procedure sees the last message.
            const WNDPROC saved = first->saved_;
            for (SubclassWnd* hook = first; hook;) {
                SubclassWnd* next = hook->next_;
                hook->Remove();
                hook = next;
            }
            result = CallWindowProcW(saved, window, message, wParam, lParam);
        } else {
            result = first->WindowProc(message, wParam, lParam);
        }
    } catch (...) {
        result = 0;
    }
    gCurrent = outer;
    return result;
}

} // namespace tw3::ui::win32
