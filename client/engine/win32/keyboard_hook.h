// The in-process filter's hook: WH_KEYBOARD_LL on a thread of its own that does nothing else, so
// that each stroke costs one table lookup and at most one event signal and never waits (the
// system removes a hook that keeps it waiting). The table is handed over by thread message and
// swapped between strokes; the hook reads it without a lock.
#pragma once

#include <atomic>
#include <thread>

#include "client/engine/hook_filter.h"
#include "common/win32/winapi.h"

namespace tw3::engine {

class Win32KeyboardHook final : public HookPort {
public:
    Win32KeyboardHook() = default;
    ~Win32KeyboardHook() override;
    Win32KeyboardHook(const Win32KeyboardHook&) = delete;
    Win32KeyboardHook& operator=(const Win32KeyboardHook&) = delete;

    bool Install() noexcept override;
    void Remove() noexcept override;
    void Publish(std::unique_ptr<HookTable> table) noexcept override;
    Handle OwnEvent(Handle clientEvent) noexcept override;
    void CloseOwnEvent(Handle event) noexcept override;
    bool KeyboardPresent() noexcept override;
    void WatchKeyboards(Handle attachEvent) noexcept override;

private:
    void ThreadMain(std::atomic<int>* ready) noexcept;
    void KeyboardsChanged() noexcept;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::thread thread_;
    DWORD threadId_ = 0;
    std::atomic<Handle> attach_{0};
    bool present_ = false; // the hook thread's last count of keyboards
};

// What the hook does with one stroke given the table: true when the stroke is dropped. The
// suite's own input, marked in its extra information, always passes.
bool FilterHookStroke(const HookTable* table, const KBDLLHOOKSTRUCT& stroke) noexcept;

} // namespace tw3::engine
