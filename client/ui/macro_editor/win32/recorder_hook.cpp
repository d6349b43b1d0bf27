#include "client/ui/macro_editor/win32/recorder_hook.h"

#include "common/win32/callback_fault.h"

namespace tw3::ui {
namespace {
// The hook procedure gets no context: the thread's one recorder is found here.
thread_local RecorderHook* tRecorder = nullptr;
} // namespace

bool RecorderHook::Install(Sink sink) {
    if (tRecorder || hook_.Valid()) return false;
    hook_.Reset(SetWindowsHookExW(WH_KEYBOARD, Procedure, nullptr, GetCurrentThreadId()));
    if (!hook_.Valid()) return false;
    sink_ = std::move(sink);
    tRecorder = this;
    return true;
}

void RecorderHook::Remove() noexcept {
    if (tRecorder == this) tRecorder = nullptr;
    hook_.Reset();
    sink_ = nullptr;
}

// Within a fault frame of its own: the system calls a low-level hook back from the kernel too.
LRESULT CALLBACK RecorderHook::Procedure(int code, WPARAM wParam, LPARAM lParam) noexcept {
    return tw3::win32::AtCallbackEdge([&] { return ProcedureBody(code, wParam, lParam); });
}

LRESULT RecorderHook::ProcedureBody(int code, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        // The sink may remove the hook (whatever it runs may end the recording): take what is
        // needed first.
        RecorderHook* self = tRecorder;
        const HHOOK hook = self ? self->hook_.Get() : nullptr;
        if (code == HC_ACTION && self && self->sink_) {
            const Sink sink = self->sink_;
            if (sink(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam), GetTickCount())) return 1;
        }
        return CallNextHookEx(hook, code, wParam, lParam);
    } catch (...) {
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
}

} // namespace tw3::ui
