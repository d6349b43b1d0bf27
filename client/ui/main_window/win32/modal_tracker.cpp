#include "client/ui/main_window/win32/modal_tracker.h"

#include "common/win32/callback_fault.h"
#include "common/win32/owners.h"

namespace tw3::ui {

namespace {

// The message boxes a call of ours opens, seen as they are created on this thread.
thread_local std::vector<HWND>* gBoxesOpening = nullptr;

LRESULT CALLBACK NoteMessageBox(int code, WPARAM wParam, LPARAM lParam) noexcept {
    tw3::win32::AtCallbackEdge([&] {
        if (code != HCBT_CREATEWND || !gBoxesOpening) return;
        const HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t cls[16] = {};
        GetClassNameW(window, cls, 16);
        try {
            if (lstrcmpW(cls, L"#32770") == 0) gBoxesOpening->push_back(window);
        } catch (...) {
            // Out of memory: this box cannot be closed by an exit, which then waits for the user.
        }
    });
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

int ModalTracker::RunMessageBox(HWND owner, const std::wstring& text, const wchar_t* title, UINT style) {
    ++depth_;
    std::vector<HWND>* outer = gBoxesOpening;
    gBoxesOpening = &openBoxes_;
    const size_t mark = openBoxes_.size();
    tw3::win32::UniqueHook watch(SetWindowsHookExW(WH_CBT, NoteMessageBox, nullptr, GetCurrentThreadId()));
    const int answer = MessageBoxW(owner, text.c_str(), title, style);
    watch.Reset();
    gBoxesOpening = outer;
    openBoxes_.resize(mark);
    --depth_; // the caller carries on first; a pending exit runs when it is back in the loop
    return answer;
}

void ModalTracker::CloseBoxes() noexcept {
    for (HWND box : openBoxes_)
        if (IsWindow(box)) EndDialog(box, IDCANCEL);
}

void ModalTracker::Leave() {
    --depth_;
    if (depth_ == 0 && lastLeft_) lastLeft_();
}

} // namespace tw3::ui
