// OndraDll.dll loaded by name beside the simulated Crelink.dll, as the client loads them: what the
// injection library writes goes through the hosted minidriver core and reaches this program as real
// input (its low-level hooks, its edit control); the control pipe delivers macro keys and reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/checksum.h"
#include "common/crelink_api.h"
#include "common/crelink_notification.h"
#include "common/protocol.h"
#include "common/win32/winapi.h"

#include "tests/common/win32/test_files.h"
#include <tlhelp32.h>

namespace tw3::test {
namespace {

using Fn0 = int32_t(__stdcall*)();
using Fn1 = int32_t(__stdcall*)(uint32_t);
using Fn2 = int32_t(__stdcall*)(uint32_t, uint32_t);
using Fn3 = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t);
using FnText = int32_t(__stdcall*)(uint32_t, const void*, uint32_t);

// SetUpTestSuite hands this name to the library and Command opens it, so both must use the same
// constant.
const wchar_t kPipeName[] = L"\\\\.\\pipe\\tw3-simhid-wine-test";

// The low-level hooks live on a thread that does nothing but pump, so the system never waits out
// the hook timeout for them (and then passes events on unseen, or shows them late).
class InputHooks {
public:
    // Returns only after Run has tried to install both hooks, so Installed() has its final value
    // and threadId_ is set for the destructor.
    InputHooks() {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Run(); });
        WaitForSingleObject(ready_, INFINITE);
    }
    ~InputHooks() {
        // WM_QUIT ends the GetMessageW loop in Run, which then removes the hooks. The join has to
        // come before the members go, because the callbacks use them until then.
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
        CloseHandle(ready_);
    }
    bool Installed() const { return installed_; }

    // Hands out a copy made under the lock, since the hook thread may append while the test reads.
    std::vector<KBDLLHOOKSTRUCT> Keys() {
        std::lock_guard lock(mutex_);
        return keys_;
    }
    std::vector<std::pair<WPARAM, MSLLHOOKSTRUCT>> MouseEvents() {
        std::lock_guard lock(mutex_);
        return mouse_;
    }
    // Waits until the hooks have seen at least `keys` key and `buttons` mouse events (moves left
    // out); false if that has not happened within 10 s.
    bool WaitFor(size_t keys, size_t buttons) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return keys_.size() >= keys && mouse_.size() >= buttons; });
    }

private:
    static LRESULT CALLBACK OnKey(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HC_ACTION) {
            std::lock_guard lock(self_->mutex_);
            // The structure behind lParam is only valid during the callback, so it is stored by
            // value.
            self_->keys_.push_back(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam));
            self_->changed_.notify_all();
        }
        // Passes the event on, so that recording it does not keep it from the rest of the desktop.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static LRESULT CALLBACK OnMouse(int code, WPARAM wParam, LPARAM lParam) {
        // Moves are dropped here, so the mouse count in WaitFor covers buttons and wheel only and
        // does not depend on how many moves a jump produces.
        if (code == HC_ACTION && wParam != WM_MOUSEMOVE) {
            std::lock_guard lock(self_->mutex_);
            self_->mouse_.emplace_back(wParam, *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam));
            self_->changed_.notify_all();
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    // Body of the hook thread. self_ is set before the hooks exist, because the static callbacks
    // reach the object through it, and is cleared only after they are removed.
    void Run() {
        self_ = this;
        threadId_ = GetCurrentThreadId();
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // the queue exists before anyone posts to it
        // Thread id 0 covers the whole desktop. The system calls a low-level hook on the thread
        // that installed it, while that thread fetches messages, so the loop below is what makes
        // the callbacks run.
        HHOOK keys = SetWindowsHookExW(WH_KEYBOARD_LL, OnKey, GetModuleHandleW(nullptr), 0);
        HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, OnMouse, GetModuleHandleW(nullptr), 0);
        // If one hook fails, the thread still signals and pumps, so the constructor does not hang
        // and the destructor works as usual.
        installed_ = keys && mouse;
        SetEvent(ready_);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        if (keys) UnhookWindowsHookEx(keys);
        if (mouse) UnhookWindowsHookEx(mouse);
        self_ = nullptr;
    }

    // One pointer for the process: only one InputHooks may exist at a time.
    static inline InputHooks* self_ = nullptr;
    HANDLE ready_ = nullptr;
    DWORD threadId_ = 0;
    bool installed_ = false;
    // Started in the constructor's body, when the members declared after it are already built and
    // Run may use them.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<KBDLLHOOKSTRUCT> keys_;
    std::vector<std::pair<WPARAM, MSLLHOOKSTRUCT>> mouse_;
};

// Pumps this thread's messages until `done`; false if it has not happened within 10 s.
bool PumpUntil(const std::function<bool()>& done) {
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (!done()) {
        if (GetTickCount64() > deadline) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps until input arrives, but at most 10 ms, so a condition that comes true without a
        // message is noticed too.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// One key event, reduced for comparison. Only vk, up and extended take part in operator==; the
// other fields are there for PrintTo to show when a test fails.
struct Stroke {
    DWORD vk;
    bool up;
    bool extended;
    DWORD scan = 0, flags = 0;
    ULONG_PTR extra = 0;
    DWORD time = 0;
};

std::vector<Stroke> Strokes(const std::vector<KBDLLHOOKSTRUCT>& keys) {
    std::vector<Stroke> out;
    for (const auto& k : keys) {
        DWORD vk = k.vkCode;
        if (vk == VK_LSHIFT || vk == VK_RSHIFT) vk = VK_SHIFT; // the hook may name the side
        out.push_back({vk, (k.flags & LLKHF_UP) != 0, (k.flags & LLKHF_EXTENDED) != 0, k.scanCode, k.flags,
                       k.dwExtraInfo, k.time});
    }
    return out;
}

// Leaves out scan code, flags, extra information and time, so an expected list needs only three
// values per stroke.
bool operator==(const Stroke& a, const Stroke& b) { return a.vk == b.vk && a.up == b.up && a.extended == b.extended; }

// GoogleTest finds this by its name and argument type and uses it in failure messages. Numbers are
// hexadecimal, except the time.
void PrintTo(const Stroke& s, std::ostream* os) {
    *os << "{vk 0x" << std::hex << s.vk << (s.up ? " up" : " down") << (s.extended ? " extended" : "") << " scan "
        << s.scan << " flags " << s.flags << " extra " << s.extra << std::dec << " t " << s.time << "}";
}

// Atomic, because the callback may run on another thread than the test that reads them.
std::atomic<int> gMacroReports{0};
std::atomic<uint16_t> gMacroValue{0};
// Serves both the key request and the LED request of the pipe test; the tag check keeps LED
// notifications out of the count. The value is little-endian: bytes 03 13 give 0x1303. It is
// stored before the count goes up, so whoever sees the new count also finds the new value.
int __stdcall OnMacroKey(void* notification) {
    const auto* n = static_cast<const CrelinkNotification*>(notification);
    if (n->kind == kNotifyReportReceived && n->request->tag == kKeysRequestTag) {
        const uint8_t* b = n->request->transfer->bytes;
        gMacroValue = static_cast<uint16_t>(b[0] | (b[1] << 8));
        ++gMacroReports;
    }
    return 1;
}

class SimCrelinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The control pipe's name is read when the library starts.
        ASSERT_TRUE(SetEnvironmentVariableW(L"TW3_HID_PIPE", kPipeName));
        dll_ = LoadLibraryW(L"OndraDll.dll");
        ASSERT_NE(dll_, nullptr);
        ASSERT_EQ(Get<Fn1>("Init")(kInjectionAccessConstant), 1) << "the simulated device is present";
        // GetModuleHandleW loads nothing. It finds Crelink.dll only because the library is already
        // in the process by now, which is why Init is called first.
        crelink_ = GetModuleHandleW(L"Crelink.dll");
        ASSERT_NE(crelink_, nullptr);
    }

    // Init is repeated before each test, so a test does not depend on whether the one before it
    // ended its use of the device.
    void SetUp() override { ASSERT_EQ(Get<Fn1>("Init")(kInjectionAccessConstant), 1); }

    template <typename F>
    static F Get(const char* name, HMODULE module = nullptr) {
        // Without a module the name is looked up in the injection library; pass crelink_ for the
        // simulated one. F must match the export's arguments and calling convention, as the cast
        // checks neither.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module ? module : dll_, name)));
    }

    // One command on the control pipe and its answer line.
    static HANDLE Connect() {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 10 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
            pipe = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            // Between two connections the server may not have its next instance listening yet.
            if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(kPipeName, 2000);
        }
        return pipe;
    }

    static std::string Command(const std::string& line) {
        const HANDLE pipe = Connect();
        if (pipe == INVALID_HANDLE_VALUE) return "(no pipe)";
        const std::string sent = line + "\n";
        DWORD n = 0;
        WriteFile(pipe, sent.data(), static_cast<DWORD>(sent.size()), &n, nullptr);
        std::string answer;
        char c;
        while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1 && c != '\n') answer += c;
        CloseHandle(pipe);
        return answer;
    }

    static inline HMODULE dll_ = nullptr;
    static inline HMODULE crelink_ = nullptr;
};

TEST_F(SimCrelinkTest, TheSimulatedLibraryIsTheOneBesideTheInjectionLibrary) {
    EXPECT_EQ(ModuleFolder(crelink_), ModuleFolder(dll_));
    EXPECT_EQ(Get<Fn0>("GetDriverDeviceCount")(), 1);
}

TEST_F(SimCrelinkTest, InjectedKeysArriveAsRealKeyStrokes) {
    InputHooks hooks;
    ASSERT_TRUE(hooks.Installed());
    // The array also holds a terminating null; the length passed below leaves it out.
    const uint8_t text[] = "B";
    EXPECT_EQ(Get<Fn2>("KeyPress")('A', 1), 1);
    EXPECT_EQ(Get<FnText>("VKSendAkeysSeq_KB")(0, text, 1), 1);        // Shift, B, B, Shift
    // The last argument tells press from release: 0 here gives the down stroke of Up, 1 on the
    // next line gives the up stroke.
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(0, 0x148, 0), 1); // Up, an E0 key
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(0, 0x148, 1), 1);
    const std::vector<Stroke> expected = {
        {'A', false, false}, {'A', true, false},      {VK_SHIFT, false, false}, {'B', false, false},
        {'B', true, false},  {VK_SHIFT, true, false}, {VK_UP, false, true},     {VK_UP, true, true},
    };
    // WaitFor is content with eight or more keys. The exact comparison below is what catches a
    // surplus, missing or misplaced stroke.
    EXPECT_TRUE(hooks.WaitFor(expected.size(), 0));
    EXPECT_EQ(Command("wait"), "ok");
    const std::vector<KBDLLHOOKSTRUCT> keys = hooks.Keys();
    EXPECT_EQ(Strokes(keys), expected);
    for (const auto& k : keys) EXPECT_TRUE(k.flags & LLKHF_INJECTED);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].scanCode, 0x1Eu);
    const std::string status = Command("status");
    // Takes what follows the last space of the answer. It must be exactly "held=", with no key
    // listed after it.
    EXPECT_EQ(status.substr(status.rfind(' ') + 1), "held=") << "every key let go: " << status;
}

TEST_F(SimCrelinkTest, TypedTextReachesTheFocusedEditControl) {
    HWND window = CreateWindowExW(0, L"STATIC", L"sim target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 120,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24, window, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    SetForegroundWindow(window);
    SetFocus(edit);
    // The keys go to whichever control has the focus, so the text is sent only after waiting for
    // the edit control to have it.
    PumpUntil([&] { return GetFocus() == edit; });
    const uint8_t text[] = "Hi 5";
    EXPECT_EQ(Get<FnText>("VKSendAkeysSeq_KB")(0, text, 4), 1);
    auto textOf = [&] {
        wchar_t buffer[32] = {};
        GetWindowTextW(edit, buffer, 32);
        return std::wstring(buffer);
    };
    // The edit control belongs to this thread, so it gets its text only while PumpUntil runs:
    // TranslateMessage turns the key strokes into characters there.
    EXPECT_TRUE(PumpUntil([&] { return textOf() == L"Hi 5"; })) << Utf8(textOf());
    DestroyWindow(window);
}

TEST_F(SimCrelinkTest, MouseMovesClicksAndWheelArrive) {
    InputHooks hooks;
    ASSERT_TRUE(hooks.Installed());
    // Counted from the corner of the virtual screen, which can be negative. With a corner at
    // -1920, x is -1709 and is passed as the unsigned number 4294965587, the same 32 bits.
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN) + 211, y = GetSystemMetrics(SM_YVIRTUALSCREEN) + 137;
    EXPECT_EQ(Get<Fn2>("MoveTo")(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), 1);
    EXPECT_EQ(Command("wait"), "ok");
    POINT at{};
    // The click below is checked against this position, so the cursor has to have arrived first.
    EXPECT_TRUE(PumpUntil([&] { return GetCursorPos(&at) && at.x == x && at.y == y; })) << at.x << "," << at.y;
    EXPECT_EQ(Get<Fn1>("LeftClick")(1), 1);
    EXPECT_EQ(Get<Fn1>("MouseWheel")(static_cast<uint32_t>(-2)), 1);
    // Button down, button up and one wheel event. This is an ASSERT because the lines below index
    // the first three entries.
    ASSERT_TRUE(hooks.WaitFor(0, 3)) << hooks.MouseEvents().size() << " mouse events";
    const auto mouse = hooks.MouseEvents();
    EXPECT_EQ(mouse[0].first, static_cast<WPARAM>(WM_LBUTTONDOWN));
    EXPECT_EQ(mouse[1].first, static_cast<WPARAM>(WM_LBUTTONUP));
    EXPECT_EQ(mouse[2].first, static_cast<WPARAM>(WM_MOUSEWHEEL));
    // Two notches of 120 towards the user, in one event. The distance is the signed high word of
    // mouseData, hence the cast to int16_t.
    EXPECT_EQ(static_cast<int16_t>(HIWORD(mouse[2].second.mouseData)), -240);
    EXPECT_EQ(mouse[0].second.pt.x, x);
    EXPECT_EQ(mouse[0].second.pt.y, y);
}

TEST_F(SimCrelinkTest, TheControlPipeDeliversMacroKeysAndTellsWhatTheDeviceSaw) {
    EXPECT_EQ(Command("ping"), "ok");
    EXPECT_EQ(Command("led"), "ok none");
    // Calls the simulated library directly, making the test a caller beside the injection library.
    // The End near the bottom of this test is its counterpart.
    ASSERT_EQ(Get<Fn1>("Init", crelink_)(0), 1);
    using AsyncRead = CrelinkRequestAsyncRead;
    using StatusWrite = CrelinkRequestStatusWrite;
    // The callback's address as a number: it goes into both checksums and is later the handle by
    // which the requests are deleted.
    const uint32_t callback = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&OnMacroKey));
    uint32_t id = 0;
    // The checksum is computed from the same selector, callback and tag that are passed as
    // arguments; change one and the other must follow.
    ASSERT_EQ(Get<AsyncRead>("RequestAsyncRead",
                             crelink_)(&kSelectorKeyboardKeys, &OnMacroKey, kKeysRequestTag,
                                       CrelinkCheckSum(kSelectorKeyboardKeys, callback, kKeysRequestTag), &id),
              1);
    EXPECT_EQ(Command("macro m2"), "ok delivered 1");
    EXPECT_EQ(gMacroReports, 1) << "the callback ran before the answer";
    EXPECT_EQ(gMacroValue, 0x1303);
    // A raw value instead of a key name. Zero differs from the 0x1303 before it, so the check
    // below shows that a second report came through.
    EXPECT_EQ(Command("macro 0x0000"), "ok delivered 1");
    EXPECT_EQ(gMacroValue, 0);

    const uint8_t leds[2] = {5, 3};
    uint32_t ledId = 0;
    // For a write, the checksum also covers the data and its length.
    EXPECT_EQ(Get<StatusWrite>("RequestStatusWrite", crelink_)(
                  &kSelectorKeyboardLeds, &OnMacroKey, kLedRequestTag, leds, 2,
                  CrelinkCheckSum(kSelectorKeyboardLeds, callback, kLedRequestTag, leds, 2), &ledId),
              1);
    EXPECT_EQ(Command("led"), "ok 05 03");
    // Two requests were made with this callback, the key read and the LED write, and both are
    // removed.
    EXPECT_EQ(Get<Fn1>("DeleteRequestFromHandle", crelink_)(callback), 2);
    EXPECT_EQ(Get<Fn1>("End", crelink_)(0), 1);

    // The test's own use of the simulated library has ended, but the injection library's has not,
    // so its keys must still go through.
    EXPECT_EQ(Get<Fn2>("KeyPress")('Z', 1), 1);
    EXPECT_EQ(Command("wait"), "ok");
    // Nine characters are the answer's "ok " and the first two bytes, each with its space; the
    // rest of the report is not compared.
    EXPECT_EQ(Command("last").substr(0, 9), "ok 06 04 ") << "the release of Z: an empty keyboard report";
    EXPECT_EQ(Command(std::string(300, 'x')), "error line too long");
    EXPECT_EQ(Command("tap A"), "error unknown command: tap");
}

int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

bool Disconnected(HANDLE pipe) {
    DWORD available = 0;
    return !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
}

// One client after another, each closing before the next opens: the name never goes missing
// between them. A client that finds the pipe busy waits for it; one that finds no pipe at all
// takes the server for gone.
TEST_F(SimCrelinkTest, ThePipeNameStaysBetweenOneClientAndTheNext) {
    int missing = 0, answered = 0;
    for (int n = 0; n < 300; ++n) {
        HANDLE pipe = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(kPipeName, 2000))
            pipe = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            missing += GetLastError() == ERROR_FILE_NOT_FOUND;
            continue;
        }
        DWORD moved = 0;
        char c = 0;
        std::string answer;
        WriteFile(pipe, "ping\n", 5, &moved, nullptr);
        while (ReadFile(pipe, &c, 1, &moved, nullptr) && moved == 1 && c != '\n') answer += c;
        answered += answer == "ok";
        CloseHandle(pipe);
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(answered, 300);
}

// The control pipe is served inside whatever process loaded the library (the client): 500 clients
// that connect and send nothing must not make 500 threads of it, nor keep the pipe from answering;
// a writer of an endless line that never reads is let go instead of keeping a thread for good.
TEST_F(SimCrelinkTest, HeldConnectionsAndEndlessLinesCannotWearTheControlPipeDown) {
    ASSERT_EQ(Command("ping"), "ok");
    const int before = ThreadsOfThisProcess();
    std::vector<HANDLE> held;
    for (int n = 0; n < 500; ++n) {
        HANDLE h = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(kPipeName, 200))
            h = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) held.push_back(h);
    }
    EXPECT_GE(held.size(), 400u);
    Sleep(300);
    EXPECT_LT(ThreadsOfThisProcess() - before, 40) << "threads for " << held.size() << " held connections";
    // The ones served stop being held against the others within the read limit.
    std::string answer;
    const ULONGLONG deadline = GetTickCount64() + 15000;
    while ((answer = Command("ping")) != "ok" && GetTickCount64() < deadline) Sleep(100);
    EXPECT_EQ(answer, "ok") << "answered while " << held.size() << " connections are held";

    const HANDLE endless = Connect();
    ASSERT_NE(endless, INVALID_HANDLE_VALUE);
    const std::string chunk(300, 'x');
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(endless, chunk.data(), static_cast<DWORD>(chunk.size()), &put, nullptr));
    const ULONGLONG dropBy = GetTickCount64() + 3000;
    while (!Disconnected(endless) && GetTickCount64() < dropBy) Sleep(20);
    EXPECT_TRUE(Disconnected(endless)) << "a line past its limit ends the connection though its writer never reads";
    CloseHandle(endless);
    for (HANDLE h : held) CloseHandle(h);
    EXPECT_EQ(Command("ping"), "ok");
}

// The injection library keeps a key it pressed in every later report; once nobody uses the
// simulated device any more, that key is let go instead of staying down on the desktop.
TEST_F(SimCrelinkTest, EndingTheLastCallerReleasesHeldKeys) {
    InputHooks hooks;
    ASSERT_TRUE(hooks.Installed());
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(0, 0x02D, 0), 1); // X, pressed only
    // The press must have been seen before End2, so that the second event can only be the release
    // that follows.
    EXPECT_TRUE(hooks.WaitFor(1, 0));
    EXPECT_EQ(Get<Fn0>("End2")(), 1);
    ASSERT_TRUE(hooks.WaitFor(2, 0));
    EXPECT_EQ(Strokes(hooks.Keys()), (std::vector<Stroke>{{'X', false, false}, {'X', true, false}}));
    EXPECT_EQ(Get<Fn1>("Init")(kInjectionAccessConstant), 1);
    // The simulated device has already let X go, so this release must cause no further event; the
    // count below stays at two.
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(0, 0x02D, 1), 1); // the library's own list empties too
    EXPECT_EQ(Command("wait"), "ok");
    EXPECT_EQ(hooks.Keys().size(), 2u) << "nothing left to release";
}

} // namespace
} // namespace tw3::test
