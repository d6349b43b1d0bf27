// Kemdo.dll as it ships, fetched by name the way the client fetches it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/win32/test_files.h"

namespace {

using KemdoFn = int(__stdcall*)(uint32_t);
using Kemdo2Fn = int(__stdcall*)(uint32_t, const wchar_t*, uint32_t);

// Calls the two exported functions of Kemdo.dll with numeric codes and checks what they bring
// about: text in an edit control, wheel messages, window state, or a file written by a started
// program. The fixture loads the library anew for each test. The windows belong to the test's own
// thread, so input reaches them only while Pump runs, and the tests alternate between pumping and
// looking. Tests that need a window are skipped where none can be made.
std::wstring ExeFolder() { return tw3::test::ModuleFolder(); }
using tw3::test::Utf8;

// Handles messages at least once, even for 0 ms. The signed difference stays right when the tick
// count wraps: with end at 5 and the clock at 0xFFFFFFFB it gives 10, so the loop goes on.
void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Turns key presses into the character messages an edit control takes its text from.
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

class KemdoTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadLibraryW((ExeFolder() + L"Kemdo.dll").c_str());
        ASSERT_NE(library, nullptr);
        kemdo = reinterpret_cast<KemdoFn>(reinterpret_cast<void*>(GetProcAddress(library, "Kemdo")));
        kemdo2 = reinterpret_cast<Kemdo2Fn>(reinterpret_cast<void*>(GetProcAddress(library, "Kemdo2")));
        ASSERT_NE(kemdo, nullptr);
        ASSERT_NE(kemdo2, nullptr);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a failed ASSERT in SetUp, so the library may be
        // null here.
        if (library) FreeLibrary(library);
    }
    HMODULE library = nullptr;
    KemdoFn kemdo = nullptr;
    Kemdo2Fn kemdo2 = nullptr;
};

TEST_F(KemdoTest, TypesChineseTextAndLineBreaksIntoTheFocusedEditControl) {
    wchar_t display[256];
    if (!GetEnvironmentVariableW(L"DISPLAY", display, 256)) GTEST_SKIP() << "no DISPLAY: typing needs a window";
    HWND window = CreateWindowExW(0, L"STATIC", L"kemdo typing", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 500, 300,
                                  nullptr, nullptr, nullptr, nullptr);
    // A Wine session whose desktop came up without a display cannot make windows at all.
    if (!window) GTEST_SKIP() << "no window: this Wine session has no usable display";
    // Multiline, so that the line break in the text can be kept as a second line.
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 10, 10, 460, 200,
                                window, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    SetForegroundWindow(window);
    SetFocus(edit);
    Pump(300);
    // Typed input goes to whatever has the focus, so there is no point in going on without it.
    ASSERT_EQ(GetFocus(), edit);

    const wchar_t* text = L"你好，键盘\r\n第二行 TW3";
    EXPECT_EQ(kemdo2(0x291, text, 0), 1);
    wchar_t got[256] = {};
    // The call may return before the characters have arrived, so this pumps and compares for about
    // 5 s (100 * 50 ms) at least before giving up.
    for (int i = 0; i < 100 && wcscmp(got, text) != 0; ++i) {
        Pump(50);
        GetWindowTextW(edit, got, 256);
    }
    EXPECT_EQ(Utf8(got), Utf8(text));
    DestroyWindow(window);
}

// Wheel messages the focused test window received: {message, delta, key state}.
struct WheelSeen {
    UINT message;
    int delta;
    WORD keys;
};
// Global because a window procedure gets no pointer to the test. It is filled during Pump on the
// same thread, so it needs no lock.
std::vector<WheelSeen> gWheels;

LRESULT CALLBACK WheelWindow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL) {
        // The delta is the signed high word of wp: 0xFF88 there reads as -120, one notch
        // backwards.
        gWheels.push_back({msg, GET_WHEEL_DELTA_WPARAM(wp), GET_KEYSTATE_WPARAM(wp)});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(KemdoTest, WindowAndWheelFunctionsActOnTheForegroundWindow) {
    wchar_t display[256];
    if (!GetEnvironmentVariableW(L"DISPLAY", display, 256)) GTEST_SKIP() << "no DISPLAY: needs a window";
    WNDCLASSW wc{};
    wc.lpfnWndProc = WheelWindow;
    wc.lpszClassName = L"KemdoWheelTest";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"KemdoWheelTest", L"kemdo wheel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 400,
                                  300, nullptr, nullptr, nullptr, nullptr);
    // A Wine session whose desktop came up without a display cannot make windows at all.
    if (!window) GTEST_SKIP() << "no window: this Wine session has no usable display";
    SetForegroundWindow(window);
    SetFocus(window);
    // The wheel goes where a real wheel would: the window under the pointer.
    RECT r;
    GetWindowRect(window, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Pump(300);
    ASSERT_EQ(GetForegroundWindow(), window);

    struct Case {
        uint32_t code;
        UINT message;
        int delta;
        bool control;
    };
    // The first pair expects sideways scrolling without Ctrl, the second vertical scrolling with
    // Ctrl held, each by one notch either way.
    const Case cases[] = {
        {0xBD, WM_MOUSEHWHEEL, -WHEEL_DELTA, false},
        {0xBC, WM_MOUSEHWHEEL, WHEEL_DELTA, false},
        {0xD3, WM_MOUSEWHEEL, -WHEEL_DELTA, true},
        {0xD2, WM_MOUSEWHEEL, WHEEL_DELTA, true},
    };
    for (const Case& c : cases) {
        gWheels.clear();
        EXPECT_EQ(kemdo(c.code), 1);
        for (int i = 0; i < 50 && gWheels.empty(); ++i) Pump(20);
        // Must stop the test on failure, as the lines below read element 0. Exactly one message is
        // allowed, so a doubled notch fails too.
        ASSERT_EQ(gWheels.size(), 1u) << std::hex << c.code;
        EXPECT_EQ(gWheels[0].message, c.message) << std::hex << c.code;
        EXPECT_EQ(gWheels[0].delta, c.delta) << std::hex << c.code;
        EXPECT_EQ((gWheels[0].keys & MK_CONTROL) != 0, c.control) << std::hex << c.code;
    }
    // The zoom chord leaves Ctrl released.
    EXPECT_FALSE(GetAsyncKeyState(VK_CONTROL) & 0x8000);

    // Maximizing comes first because it leaves the window in the foreground for the next call,
    // while a minimized window gives that place up.
    EXPECT_EQ(kemdo(0x201), 1);
    for (int i = 0; i < 50 && !IsZoomed(window); ++i) Pump(20);
    EXPECT_TRUE(IsZoomed(window));
    EXPECT_EQ(kemdo(0x202), 1);
    for (int i = 0; i < 50 && !IsIconic(window); ++i) Pump(20);
    EXPECT_TRUE(IsIconic(window));
    DestroyWindow(window);
}

TEST_F(KemdoTest, StartsAProgramNamedByAQuotedPathWithArguments) {
    const std::wstring dir = ExeFolder() + L"kemdo run\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring program = dir + L"kemdo marker.exe";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"kemdo_marker.exe").c_str(), program.c_str(), FALSE));
    const std::wstring marker = dir + L"marker out.txt";
    // An old output file would satisfy the loop below before the new program has written anything.
    DeleteFileW(marker.c_str());

    // Blanks in the program path, in the output path and in the last argument show that quoted
    // parts stay whole: "three words here" must arrive as one argument.
    const std::wstring command = L"\"" + program + L"\" \"" + marker + L"\" 第二 \"three words here\"";
    EXPECT_EQ(kemdo2(0x282, command.c_str(), 0), 1);
    std::string content;
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(Utf8(marker));
        content.assign(std::istreambuf_iterator<char>(in), {});
        // The started program writes its cwd line last, so finding it means the argument lines are
        // there as well. An earlier read may see no file or only part of it.
        if (content.find("cwd") != std::string::npos) break;
        Sleep(50);
    }
    const std::string bom = "\xEF\xBB\xBF";
    // The C runtime puts a byte order mark at the start of a new file opened with ccs=UTF-8.
    if (content.rfind(bom, 0) == 0) content.erase(0, bom.size());
    // The expected working folder is the one holding the started program, not the folder of this
    // test.
    EXPECT_EQ(content, "arg 第二\narg three words here\ncwd " + Utf8(dir.substr(0, dir.size() - 1)) + "\n");
}

TEST_F(KemdoTest, UnknownCodesAndUninstalledApplicationsDoNothing) {
    // A return of 0 means the code was not acted on; the second call shows that passing a text
    // does not change this.
    for (uint32_t code : {0u, 0x283u, 0x16Eu, 0xFFFFFFFFu}) {
        EXPECT_EQ(kemdo(code), 0) << code;
        EXPECT_EQ(kemdo2(code, L"notepad", 0), 0) << code;
    }
    // No office suite and no calendar in this prefix.
    for (uint32_t code : {0xD4u, 0xD5u, 0xD6u, 0xD7u}) EXPECT_EQ(kemdo(code), 0) << code;
    // Nothing to type or start.
    EXPECT_EQ(kemdo2(0x291, L"", 0), 0);
    EXPECT_EQ(kemdo2(0x291, nullptr, 0), 0);
    // A command of blanks alone names no program and must count as empty.
    EXPECT_EQ(kemdo2(0x282, L"  ", 0), 0);
}

} // namespace
