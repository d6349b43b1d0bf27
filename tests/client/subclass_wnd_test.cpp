// The window hook chain on a real (message-only) window: the newest hook sees a message first and
// hands it on down to the window's own procedure; removing hooks anywhere in the chain keeps the
// rest working, the last one puts the procedure back, and a window that goes takes its hooks along.
#include <gtest/gtest.h>

#include <string>

#include "client/ui/win32/subclass_wnd.h"

namespace {

using tw3::ui::win32::SubclassWnd;

constexpr UINT kProbe = WM_APP + 7;
std::string gSeen;

LRESULT CALLBACK Own(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kProbe) {
        gSeen += "own";
        return 42;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class Recorder final : public SubclassWnd {
public:
    explicit Recorder(char name) : name_(name) {}

private:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kProbe) {
            gSeen += name_;
            EXPECT_EQ(CurrentMessage()->message, message);
        }
        return Next(message, wParam, lParam);
    }
    char name_;
};

class SubclassWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Own;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"tw3_subclass_test";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        gSeen.clear();
    }
    void TearDown() override {
        if (IsWindow(window)) DestroyWindow(window);
    }
    std::string Send() {
        gSeen.clear();
        EXPECT_EQ(SendMessageW(window, kProbe, 0, 0), 42);
        return gSeen;
    }
    HWND window = nullptr;
};

TEST_F(SubclassWndTest, NewestHookFirstAndRemovalAnywhere) {
    const LONG_PTR own = GetWindowLongPtrW(window, GWLP_WNDPROC);
    Recorder a('a'), b('b'), c('c');
    ASSERT_TRUE(a.Install(window));
    ASSERT_TRUE(b.Install(window));
    ASSERT_TRUE(c.Install(window));
    EXPECT_EQ(Send(), "cbaown");
    b.Install(nullptr); // from the middle
    EXPECT_EQ(Send(), "caown");
    c.Install(nullptr); // the first
    EXPECT_EQ(Send(), "aown");
    b.Install(window);
    EXPECT_EQ(Send(), "baown");
    a.Install(nullptr); // the last
    b.Install(nullptr);
    EXPECT_EQ(Send(), "own");
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), own);
    EXPECT_FALSE(a.Install(reinterpret_cast<HWND>(0x1234))); // no such window
}

TEST_F(SubclassWndTest, AGoneWindowTakesItsHooksAlong) {
    Recorder a('a'), b('b');
    ASSERT_TRUE(a.Install(window));
    ASSERT_TRUE(b.Install(window));
    DestroyWindow(window);
    EXPECT_EQ(a.Hooked(), nullptr);
    EXPECT_EQ(b.Hooked(), nullptr);
    // A new window at the same handle value would start a chain of its own.
    SetUp();
    ASSERT_TRUE(a.Install(window));
    EXPECT_EQ(Send(), "aown");
}

} // namespace
