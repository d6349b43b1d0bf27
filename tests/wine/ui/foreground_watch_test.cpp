// The foreground watch on a real (Wine) desktop: the program of the window in front is told as it
// changes, another process's as its image file name, this process's own as such.
#include "client/ui/main_window/win32/foreground_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "common/win32/owners.h"

namespace tw3::ui {
namespace {

// One call of the watch's callback. The test keeps them in order of arrival.
struct Seen {
    std::u16string program;
    bool own;
};

// Pumps the thread's messages (the out-of-context events arrive through them) until `done`.
template <typename Done>
bool PumpUntil(Done done, int ms = 10000) {
    // The tick count is 32 bits wide and wraps, so the loop looks at the sign of the difference.
    // With a deadline of 0x10 past the wrap and a present count of 0xFFFFFFF0, the difference is
    // -32: not yet due.
    const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
    while (!done()) {
        if (static_cast<LONG>(GetTickCount() - until) > 0) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return true;
}

TEST(ForegroundWatch, TellsTheProgramInFrontAsItChanges) {
    HWND own = CreateWindowExW(0, L"STATIC", L"watch", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_TRUE(own);
    std::vector<Seen> seen;
    ForegroundWatch watch;
    ASSERT_TRUE(watch.Start(own, [&](const std::u16string& program, bool ownProcess) {
        seen.push_back({program, ownProcess});
    }));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    wchar_t command[] = L"notepad.exe";
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    tw3::win32::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    const auto started = std::chrono::steady_clock::now();
    auto sawNotepad = [&] {
        if (watch.Polling()) watch.Poll();
        for (const auto& s : seen)
            if (!s.own && (s.program == u"notepad.exe" || s.program == u"NOTEPAD.EXE")) return true;
        return false;
    };
    const bool found = PumpUntil(sawNotepad);
    std::printf(
        "front change seen after %lld ms (%s)\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()),
        watch.Polling() ? "timer" : "event");
    EXPECT_TRUE(found);

    seen.clear();
    SetForegroundWindow(own);
    EXPECT_TRUE(PumpUntil([&] {
        if (watch.Polling()) watch.Poll();
        return !seen.empty() && seen.back().own;
    }));
    TerminateProcess(process.Get(), 0);
    WaitForSingleObject(process.Get(), 5000);
    watch.Stop();
    DestroyWindow(own);
}

} // namespace
} // namespace tw3::ui
