// The menus and message boxes of ours that run their own modal loops on the window thread. An
// exit that comes while one runs must wait until it has returned, or code would resume on freed
// profile data: the tracker says whether one runs, closes the boxes, and tells the window when the
// last modal scope is left.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/ui/win32/winapi.h"

namespace tw3::ui {

class ModalTracker {
public:
    // `lastLeft` runs when the last scope ends (the window's pending exit goes on from there).
    explicit ModalTracker(std::function<void()> lastLeft) : lastLeft_(std::move(lastLeft)) {}
    ModalTracker(const ModalTracker&) = delete;
    ModalTracker& operator=(const ModalTracker&) = delete;

    // A menu or box of ours runs while a scope lives.
    class Scope {
    public:
        explicit Scope(ModalTracker& tracker) noexcept : tracker_(tracker) { ++tracker_.depth_; }
        ~Scope() { tracker_.Leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ModalTracker& tracker_;
    };

    bool Running() const noexcept { return depth_ > 0; }

    // A message box over `owner`, noted as it is created so that CloseBoxes can end it. The caller
    // carries on first when it returns: a pending exit runs once the caller's own scope ends.
    int RunMessageBox(HWND owner, const std::wstring& text, const wchar_t* title, UINT style);
    // Ends every box now open with the refusing answer (a question counts as No).
    void CloseBoxes() noexcept;

private:
    void Leave();

    std::function<void()> lastLeft_;
    int depth_ = 0;
    std::vector<HWND> openBoxes_;
};

} // namespace tw3::ui
