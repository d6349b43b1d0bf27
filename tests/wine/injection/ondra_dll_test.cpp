// OndraDll.dll loaded by name, as the client loads it, beside a recording stand-in Crelink.dll.
// Every check goes through the real exports.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/checksum.h"
#include "common/protocol.h"
#include "injection/win32/winapi.h"
#include "tests/common/win32/test_files.h"
#include "tests/wine/injection/crelink_standin.h"

namespace tw3::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The names callers look up. An export is covered by the name test only if it is listed here.
const char* const kExportNames[] = {"Init",
                                    "End",
                                    "End2",
                                    "ReleaseAll",
                                    "GetDriverDeviceCount",
                                    "SetKbMakeType",
                                    "SetMuMakeType",
                                    "BackInKbSetHandle",
                                    "BackInMuSetHandle",
                                    "BackInKbGetHandle",
                                    "BackInMuGetHandle",
                                    "BackInKbSetDelayTime",
                                    "BackInMouSetDelayTime",
                                    "BackInMuSetDitherFactor",
                                    "KeyPress",
                                    "KbdPress",
                                    "KeyDown",
                                    "KbdDown",
                                    "KeyUp",
                                    "KbdUp",
                                    "VKSendKeyEx_KB",
                                    "VKSendAkeysSingle_KB",
                                    "VKSendAkeysAsync_KB",
                                    "VKSendAkeysSync_KB",
                                    "VKSendAkeysSeq_KB",
                                    "VKSendWinMakeCodeSingle_KB",
                                    "VKSendWinMakeCodeAsync_KB",
                                    "VKSendWinMakeCodeSync_KB",
                                    "VKSendMsVirtualKeySingle_KB",
                                    "VKSendMsVirtualKeyAsync_KB",
                                    "VKSendMsVirtualKeySync_KB",
                                    "AppKbVkSendKeyAndStatus2String",
                                    "AppKbWinMakeCodeAndStatus22String",
                                    "LeftClick",
                                    "RightClick",
                                    "MiddleClick",
                                    "LeftDoubleClick",
                                    "LeftDown",
                                    "LeftUp",
                                    "RightDown",
                                    "RightUp",
                                    "MoveTo",
                                    "MoveTo_Ex",
                                    "MoveR",
                                    "MoveR_Ex",
                                    "MouseWheel",
                                    "VKSendKeyEx_MU",
                                    "VKSendKeyAction_MU"};

using Fn0 = int32_t(__stdcall*)();
using Fn1 = int32_t(__stdcall*)(uint32_t);
using Fn2 = int32_t(__stdcall*)(uint32_t, uint32_t);
using Fn3 = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t);
using FnPtr = int32_t(__stdcall*)(uint32_t, const void*);
using FnText = int32_t(__stdcall*)(uint32_t, const void*, uint32_t);
using FnName = int32_t(__stdcall*)(uint32_t, uint32_t, wchar_t*, uint32_t);
using FnStrokeName = int32_t(__stdcall*)(const KeyStroke*, uint32_t, wchar_t*, uint32_t);
using FnDelays = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t);

// Pads the given bytes with zeros to the 30 bytes of every write, so Report({6, 4, 0x04}) has 27
// zeros after its head. A head longer than 30 bytes would run past the end. Report({6, 4}) is the
// keyboard report with no key held.
Bytes Report(std::initializer_list<uint8_t> head) {
    Bytes r(30, 0);
    size_t i = 0;
    for (uint8_t b : head) r[i++] = b;
    return r;
}

// All tests share one loaded OndraDll and one recording Crelink, so whatever a test sets there
// lasts into the next. SetUp therefore puts back the state that the tests rely on.
class OndraDllTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dll_ = LoadLibraryW(L"OndraDll.dll");
        ASSERT_NE(dll_, nullptr);
        // Start once so the DLL loads its Crelink.dll, then hold that module so its record
        // outlives every End of the tests.
        ASSERT_EQ(Get<Fn1>("Init")(kInjectionAccessConstant), 1);
        ASSERT_TRUE(GetModuleHandleExW(0, L"Crelink.dll", &standIn_));
        reset_ = reinterpret_cast<StandInReset>(reinterpret_cast<void*>(GetProcAddress(standIn_, "StandInReset")));
        counters_ = reinterpret_cast<StandInGetCounters>(
            reinterpret_cast<void*>(GetProcAddress(standIn_, "StandInGetCounters")));
        write_ =
            reinterpret_cast<StandInGetWrite>(reinterpret_cast<void*>(GetProcAddress(standIn_, "StandInGetWrite")));
        ASSERT_TRUE(reset_ && counters_ && write_);
    }

    // Every test starts from a fresh Init on the virtual device, with the start-up write taken off.
    void SetUp() override {
        ASSERT_TRUE(dll_ && reset_);
        // Without this End, the Init below would find the library ready and return at once,
        // testing no start at all.
        Get<Fn0>("End")();
        // Later tests switch to types 1, 2 and 3; type 0 brings the sends back to the virtual
        // device.
        Get<Fn1>("SetKbMakeType")(0);
        Get<Fn1>("SetMuMakeType")(0);
        // The first reset makes Crelink's Init succeed even if the test before had set it to fail.
        // The second, after Init, drops the start-up report so that Writes begins empty.
        reset_(1, 1, 1);
        ASSERT_EQ(Get<Fn1>("Init")(kInjectionAccessConstant), 1);
        reset_(1, 1, 1);
    }

    template <typename F>
    static F Get(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll_, name)));
    }

    // A snapshot: the counts go on growing until the next reset_, so each check compares against
    // all calls since then.
    static StandInCounters Counters() {
        StandInCounters c{};
        counters_(&c);
        return c;
    }

    // The data of every write so far, after checking how each was made.
    static std::vector<Bytes> Writes() {
        std::vector<Bytes> out;
        StandInWrite w{};
        for (uint32_t i = 0; write_(i, &w); ++i) {
            EXPECT_EQ(std::memcmp(&w.selector, &kSelectorVirtualWrite, sizeof w.selector), 0);
            // The bitwise or is zero only if all three are.
            EXPECT_EQ(w.zero1 | w.zero2 | w.zero3, 0u);
            EXPECT_EQ(w.length, 30u);
            // The checksum is worked out again from the recorded bytes, so a report changed after
            // its checksum was taken would fail here.
            EXPECT_EQ(w.check, CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, w.data, 30));
            out.emplace_back(w.data, w.data + 30);
        }
        return out;
    }

    static inline HMODULE dll_ = nullptr;
    static inline HMODULE standIn_ = nullptr;
    static inline StandInReset reset_ = nullptr;
    static inline StandInGetCounters counters_ = nullptr;
    static inline StandInGetWrite write_ = nullptr;
};

TEST_F(OndraDllTest, EveryExportHasItsPlainName) {
    for (const char* name : kExportNames) EXPECT_NE(GetProcAddress(dll_, name), nullptr) << name;
    // A __stdcall function with one 4-byte argument is usually decorated as _Init@4. Callers ask
    // for the plain name, so the decorated forms must not be what is exported.
    EXPECT_EQ(GetProcAddress(dll_, "Init@4"), nullptr);
    EXPECT_EQ(GetProcAddress(dll_, "_Init@4"), nullptr);
}

TEST_F(OndraDllTest, LoadsTheCrelinkBesideItself) {
    EXPECT_EQ(ModuleFolder(standIn_), ModuleFolder(dll_));
    EXPECT_EQ(ModuleFolder(standIn_) + L"Crelink.dll", [] {
        wchar_t path[MAX_PATH];
        return std::wstring(path, GetModuleFileNameW(standIn_, path, MAX_PATH));
    }());
}

TEST_F(OndraDllTest, InitAndEndSpeakToTheClientLibrary) {
    EXPECT_EQ(Get<Fn1>("Init")(kInjectionAccessConstant), 1); // already ready
    // An Init on a library that is ready returns 1 without asking Crelink again.
    EXPECT_EQ(Counters().initCalls, 0u);
    EXPECT_EQ(Get<Fn0>("End2")(), 1);
    EXPECT_EQ(Counters().endCalls, 1u);
    EXPECT_EQ(Counters().lastEndTag, kInjectionCallerTag);
    // Only the first of the two ends reaches Crelink: the count stays at 1, yet this one still
    // returns 1. SetUp relies on that when it calls End in any state.
    EXPECT_EQ(Get<Fn0>("End")(), 1);
    EXPECT_EQ(Counters().endCalls, 1u);

    // Flipping the lowest bit makes the constant wrong. The refusal, 0, comes before Crelink is
    // called at all.
    EXPECT_EQ(Get<Fn1>("Init")(kInjectionAccessConstant ^ 1), 0);
    EXPECT_EQ(Counters().initCalls, 0u);
    reset_(0, 1, 1);
    // Crelink's own refusal has its own code, -3, apart from 0 for a wrong constant and -1 for a
    // missing library.
    EXPECT_EQ(Get<Fn1>("Init")(kInjectionAccessConstant), -3);
    EXPECT_EQ(Get<Fn2>("VKSendWinMakeCodeSingle_KB")(0, 0x1E), 0); // not ready: nothing written
    reset_(1, 1, 1);
    EXPECT_EQ(Get<Fn1>("Init")(kInjectionAccessConstant), 1);
    EXPECT_EQ(Counters().lastInitTag, kInjectionCallerTag);
    // A successful start writes one empty keyboard report, the write that SetUp takes off.
    EXPECT_EQ(Writes(), std::vector<Bytes>{Report({6, 4})});

    reset_(1, 1, 5);
    // Crelink's answer is passed on unchanged, so a value other than 1 is used to tell it from a
    // plain success.
    EXPECT_EQ(Get<Fn0>("GetDriverDeviceCount")(), 5);
    const StandInCounters c = Counters();
    EXPECT_EQ(std::memcmp(&c.countSelector, &kSelectorVirtualCount, sizeof(DeviceSelector)), 0);
    EXPECT_EQ(c.countCheck, CrelinkCheckSum(kSelectorVirtualCount, 0, 0));
}

TEST_F(OndraDllTest, KeyboardReportsByteForByte) {
    const uint8_t text[] = "ab";
    // The closing 0 ends the list; the count of 2 given with it below covers the two codes before
    // it.
    const uint16_t codes[] = {0x137, 0x045, 0};
    const KeyStroke up{0x48, kStrokeE0}, upRelease{0x48, kStrokeE0 | kStrokeBreak};
    // The Sync form holds the keys together: 04, then 04 05, then back to 04, then none. That is
    // press a, press b, release b, release a, four reports for two keys.
    EXPECT_EQ(Get<Fn3>("VKSendAkeysSync_KB")(0, reinterpret_cast<uintptr_t>(text), 0), 1);
    // The Async form finishes each key before the next: 0x46 and empty, then 0x48 and empty.
    EXPECT_EQ(Get<FnText>("VKSendWinMakeCodeAsync_KB")(0, codes, 2), 1);
    // The stroke's E0 flag makes 0x48 the Up arrow, usage 0x52, and not the keypad key with the
    // same scan code. The break flag in the second stroke sends the empty report.
    EXPECT_EQ(Get<FnPtr>("VKSendKeyEx_KB")(0, &up), 1);
    EXPECT_EQ(Get<FnPtr>("VKSendKeyEx_KB")(0, &upRelease), 1);
    // Mute is not in the keyboard report: it goes out in report 5 as 0x00E2, low byte first, and
    // its release is an empty report 5.
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(0, 0x120, 0), 1); // Mute
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(0, 0x120, 1), 1);
    // A key that is refused must leave no trace: the expected list goes straight from Mute to the
    // A of KbdPress.
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(0, 0x15E, 0), 0); // Power: nothing
    EXPECT_EQ(Get<Fn2>("KbdPress")(0x41, 1), 1);
    // The 0 does not mean that nothing was sent: the expected list has the Shift report, 0xE1, for
    // this call. KbdUp then returns 1 and writes the empty report.
    EXPECT_EQ(Get<Fn2>("KbdDown")(0x10, 1), 0);
    EXPECT_EQ(Get<Fn2>("KbdUp")(0x10, 1), 1);
    EXPECT_EQ(Writes(), (std::vector<Bytes>{Report({6, 4, 0x04}), Report({6, 4, 0x04, 0x05}), Report({6, 4, 0x04}),
                                            Report({6, 4}), Report({6, 4, 0x46}), Report({6, 4}), Report({6, 4, 0x48}),
                                            Report({6, 4}), Report({6, 4, 0x52}), Report({6, 4}),
                                            Report({6, 5, 0xE2, 0x00}), Report({6, 5}), Report({6, 4, 0x04}),
                                            Report({6, 4}), Report({6, 4, 0xE1}), Report({6, 4})}));
}

TEST_F(OndraDllTest, RemainingKeyboardFormsByteForByte) {
    const uint8_t vks[] = {0x41, 0x42, 0};
    const uint8_t snapshot[] = {VK_SNAPSHOT, 0};
    const uint16_t seven[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0};
    // The low bit of GetKeyState is the toggle. With Caps Lock on, a small a is the letter that
    // needs Shift, otherwise a capital A is, so the expected reports are the same in both cases.
    const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    // A count of 0 means up to the terminating zero; the other calls here that pass 0 work the
    // same way.
    EXPECT_EQ(Get<FnText>("VKSendAkeysAsync_KB")(0, "a", 0), 1);
    EXPECT_EQ(Get<FnText>("VKSendMsVirtualKeySync_KB")(0, vks, 2), 1);
    EXPECT_EQ(Get<FnText>("VKSendMsVirtualKeyAsync_KB")(0, snapshot, 0), 1);
    // Seven keys to be held together are refused as a whole. No report is written, not even for
    // the first six.
    EXPECT_EQ(Get<FnText>("VKSendWinMakeCodeSync_KB")(0, seven, 0), 0);
    // Shift goes down before the letter and comes up after it: E1, E1 04, E1, none.
    EXPECT_EQ(Get<FnText>("VKSendAkeysSeq_KB")(0, caps ? "a" : "A", 1), 1); // needs Shift either way
    EXPECT_EQ(Get<Fn2>("KeyDown")(0x41, 1), 0);
    EXPECT_EQ(Get<Fn2>("KeyUp")(0x41, 1), 1);
    // Zero presses give 0 and no report.
    EXPECT_EQ(Get<Fn2>("KeyPress")(0x41, 0), 0);
    EXPECT_EQ(Writes(), (std::vector<Bytes>{Report({6, 4, 0x04}), Report({6, 4}), Report({6, 4, 0x04}),
                                            Report({6, 4, 0x04, 0x05}), Report({6, 4, 0x04}), Report({6, 4}),
                                            Report({6, 4, 0x46}), Report({6, 4}), Report({6, 4, 0xE1}),
                                            Report({6, 4, 0xE1, 0x04}), Report({6, 4, 0xE1}), Report({6, 4}),
                                            Report({6, 4, 0x04}), Report({6, 4})}));
}

TEST_F(OndraDllTest, RemainingMouseFormsByteForByte) {
    // The third byte holds the buttons as bits: 1 left, 2 right, 4 middle. Each click is a report
    // with the bit and one without it, so the double click makes four.
    EXPECT_EQ(Get<Fn1>("RightClick")(1), 1);
    EXPECT_EQ(Get<Fn1>("MiddleClick")(1), 1);
    EXPECT_EQ(Get<Fn1>("LeftDoubleClick")(1), 1);
    EXPECT_EQ(Get<Fn1>("RightDown")(1), 1);
    EXPECT_EQ(Get<Fn1>("RightUp")(1), 1);
    // Zero clicks are refused, while the zero movement below is accepted with 1. Neither writes a
    // report.
    EXPECT_EQ(Get<Fn1>("LeftClick")(0), 0);
    EXPECT_EQ(Get<Fn2>("MoveR")(0, 0), 1);
    EXPECT_EQ(Writes(), (std::vector<Bytes>{Report({6, 2, 2}), Report({6, 2, 0}), Report({6, 2, 4}), Report({6, 2, 0}),
                                            Report({6, 2, 1}), Report({6, 2, 0}), Report({6, 2, 1}), Report({6, 2, 0}),
                                            Report({6, 2, 2}), Report({6, 2, 0})}));
}

TEST_F(OndraDllTest, MouseReportsByteForByte) {
    // The desktop's top left corner may be negative when a monitor lies left of or above the main
    // one; the casts below keep the bit pattern.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    EXPECT_EQ(Get<Fn1>("LeftDown")(1), 1);
    // The left button is still down, so the move carries button bit 1; without it a drag would end
    // at the first move. The corner goes out as position 1, 1, each low byte first, after the two
    // wheel bytes.
    EXPECT_EQ(Get<Fn2>("MoveTo_Ex")(static_cast<uint32_t>(left), static_cast<uint32_t>(top)), 1);
    EXPECT_EQ(Get<Fn1>("LeftUp")(1), 1);
    // -273 is 0xFEEF in 16 bits, sent as EF FE. The next call shows that 274 is refused, and
    // nothing is written for it.
    EXPECT_EQ(Get<Fn1>("MouseWheel")(static_cast<uint32_t>(-273)), 1);
    EXPECT_EQ(Get<Fn1>("MouseWheel")(274), 0);
    // The 65536 goes out as 0x8000, bytes 00 80, and the 3 as 2.
    const MouseEvent absolute{0, 1, 0, 0, 65536, 3};
    EXPECT_EQ(Get<FnPtr>("VKSendKeyEx_MU")(0, &absolute), 1);
    // 0x06 names two buttons, pressed one after the other and released in reverse: 2, 6, 2, 0.
    const MouseAction click{1, 0, 1, 0x06, 0, 0};
    EXPECT_EQ(Get<FnPtr>("VKSendKeyAction_MU")(0, &click), 1);
    EXPECT_EQ(Get<FnPtr>("VKSendKeyAction_MU")(0, nullptr), 0);
    EXPECT_EQ(Writes(),
              (std::vector<Bytes>{Report({6, 2, 1}), Report({6, 2, 1, 0, 0, 1, 0, 1, 0}), Report({6, 2, 0}),
                                  Report({6, 2, 0, 0xEF, 0xFE}), Report({6, 2, 0, 0, 0, 0x00, 0x80, 2, 0}),
                                  Report({6, 2, 2}), Report({6, 2, 6}), Report({6, 2, 2}), Report({6, 2, 0})}));
}

TEST_F(OndraDllTest, SettingsAndDisplayNamesThroughPointers) {
    EXPECT_EQ(Get<Fn1>("BackInKbSetHandle")(0x00C0FFEE), 1);
    // All bits set must come back unchanged too; the value is not taken as an error mark.
    EXPECT_EQ(Get<Fn1>("BackInMuSetHandle")(0xFFFFFFFF), 1);
    uint32_t kb = 0, mu = 0;
    EXPECT_EQ(Get<Fn1>("BackInKbGetHandle")(reinterpret_cast<uintptr_t>(&kb)), 1);
    EXPECT_EQ(Get<Fn1>("BackInMuGetHandle")(reinterpret_cast<uintptr_t>(&mu)), 1);
    EXPECT_EQ(kb, 0x00C0FFEEu);
    EXPECT_EQ(mu, 0xFFFFFFFFu);
    // A null address is refused with 0 and not written through.
    EXPECT_EQ(Get<Fn1>("BackInKbGetHandle")(0), 0);
    EXPECT_EQ(Get<Fn2>("BackInKbSetDelayTime")(0, 0), 1);
    EXPECT_EQ(Get<FnDelays>("BackInMouSetDelayTime")(0, 0, 0, 0), 1);
    EXPECT_EQ(Get<Fn1>("BackInMuSetDitherFactor")(5000), 1);

    wchar_t name[32];
    EXPECT_EQ(Get<FnName>("AppKbWinMakeCodeAndStatus22String")(0x01E, 0x0002, name, 32), 1);
    EXPECT_EQ(std::wstring(name), L"A");
    // Code 0x148 is the extended form of 0x48, so the name is the arrow and not the keypad key.
    EXPECT_EQ(Get<FnName>("AppKbWinMakeCodeAndStatus22String")(0x148, 0, name, 32), 1);
    EXPECT_EQ(std::wstring(name), L"\u2191");
    EXPECT_EQ(Get<FnName>("AppKbWinMakeCodeAndStatus22String")(0x059, 0, name, 32), 1);
    // A code without a name falls back to text that shows it as three hex digits, leading zero
    // included.
    EXPECT_EQ(std::wstring(name), L"Unknown key: 059");
    const KeyStroke pad{0x47, 0};
    // 0x47 without the E0 flag is the keypad key, and status 0x0102 puts Num in front of its name.
    EXPECT_EQ(Get<FnStrokeName>("AppKbVkSendKeyAndStatus2String")(&pad, 0x0102, name, 32), 1);
    EXPECT_EQ(std::wstring(name), L"Num Home");
}

TEST_F(OndraDllTest, MouseEventPathMovesThePointer) {
    // Type 1 moves the real pointer, so the results are read with GetCursorPos and the virtual
    // device must see no report.
    Get<Fn1>("SetMuMakeType")(1);
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    // The last column is one less than left plus width: a desktop 1920 wide starting at 0 ends at
    // 1919.
    const int right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1;
    EXPECT_EQ(Get<Fn2>("MoveTo")(static_cast<uint32_t>(left + 100), static_cast<uint32_t>(top + 50)), 1);
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, left + 100);
    EXPECT_EQ(p.y, top + 50);
    // Relative to the point just set: 100 - 30 = 70 across and 50 + 20 = 70 down.
    EXPECT_EQ(Get<Fn2>("MoveR_Ex")(static_cast<uint32_t>(-30), 20), 1);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, left + 70);
    EXPECT_EQ(p.y, top + 70);
    // An x far beyond the desktop still succeeds, and the pointer stops at the last column.
    EXPECT_EQ(Get<Fn2>("MoveTo")(100000, static_cast<uint32_t>(top)), 1); // kept on the desktop
    GetCursorPos(&p);
    EXPECT_EQ(p.x, right);
    EXPECT_EQ(Writes().size(), 0u);
}

// A message-only window of the calling thread, of a class of its own.
HWND MessageWindow(const wchar_t* className, WNDPROC procedure) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// Key messages land on a message-only window of this thread.
struct KeyMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// A window procedure is a plain function, so what it records lives outside the test and has to be
// cleared before each use.
std::vector<KeyMessage> g_received;
LRESULT CALLBACK RecordKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
        g_received.push_back({message, wParam, lParam});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(OndraDllTest, PostedAndSentKeyMessages) {
    HWND window = MessageWindow(L"tw3_injection_keys", RecordKeys);
    ASSERT_NE(window, nullptr);
    const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));

    // Type 2 posts the messages and type 3 sends them. Both must give the same four, so one list
    // of expected messages serves both rounds.
    for (int type : {2, 3}) {
        SCOPED_TRACE(type);
        g_received.clear();
        Get<Fn1>("SetKbMakeType")(static_cast<uint32_t>(type));
        // KeyPress has no window argument, so it goes to the window set here; the other two calls
        // name theirs.
        Get<Fn1>("BackInKbSetHandle")(handle);
        EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(handle, 0x148, 0), 1);
        EXPECT_EQ(Get<Fn3>("VKSendMsVirtualKeySingle_KB")(handle, 0x41, 1), 1);
        EXPECT_EQ(Get<Fn2>("KeyPress")(0x0D, 1), 1);
        // Posted messages reach RecordKeys only through this loop. Sent ones went to it directly,
        // as the window belongs to this thread.
        MSG msg;
        while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        ASSERT_EQ(g_received.size(), 4u);
        // In lParam the low word is the repeat count, bits 16 to 23 the scan code, bit 24 the
        // extended key, and bits 30 and 31 mark a release. The Up arrow gives 0x48 plus the
        // extended bit, 0x01480001; releasing A, scan code 0x1E, gives 0xC01E0001.
        const KeyMessage expected[] = {{WM_KEYDOWN, 0x26, 0x01480001},
                                       {WM_KEYUP, 0x41, static_cast<LPARAM>(0xC01E0001)},
                                       {WM_KEYDOWN, 0x0D, 0x001C0001},
                                       {WM_KEYUP, 0x0D, static_cast<LPARAM>(0xC01C0001)}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(g_received[i].message, expected[i].message) << i;
            EXPECT_EQ(g_received[i].wParam, expected[i].wParam) << i;
            // Compared as 32 bits, so that the sign of a release's top bit makes no difference
            // where LPARAM is wider.
            EXPECT_EQ(static_cast<uint32_t>(g_received[i].lParam), static_cast<uint32_t>(expected[i].lParam)) << i;
        }
    }
    EXPECT_EQ(Writes().size(), 0u);
    DestroyWindow(window);
}

// A window whose thread has stopped taking messages: the sent-message path gives up on it instead
// of waiting for it. Had the call waited, it could only have come back after the thread took the
// keys, so keys still untaken when the calls return show that they did not wait.
LRESULT CALLBACK CountKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The counter's address sits in the window's user data. It is read only for key messages,
    // because others arrive during creation, before the address is stored.
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
        ++*reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(OndraDllTest, SentKeyMessagesDoNotWaitForAWindowThatStoppedAnswering) {
    // Counted on the owner's thread and read on this one, hence atomic.
    std::atomic<int> taken{0};
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE answerAgain = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND window = nullptr;
    std::thread owner([&] {
        // The window has to be made on this thread, because only the creating thread takes its
        // messages; that is what lets the test silence it.
        window = MessageWindow(L"tw3_injection_silent", CountKeys);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&taken));
        // Signalled last, so the test thread sees both the window and its counter in place.
        SetEvent(created);
        // Takes no message until told to (or, should the calls below hang, after 30 s).
        WaitForSingleObject(answerAgain, 30000);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        DestroyWindow(window);
    });
    WaitForSingleObject(created, INFINITE);
    ASSERT_NE(window, nullptr);
    const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
    Get<Fn1>("SetKbMakeType")(3);
    // Giving up on the window still counts as sent: the call returns 1.
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(handle, 0x1E, 0), 1);
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(handle, 0x1E, 1), 1);
    // Has to be read before answerAgain is set, since from then on the owner may take the keys.
    EXPECT_EQ(taken.load(), 0) << "the calls came back only once the window had taken the keys";
    SetEvent(answerAgain);
    // The thread uses the counter, the window variable and the events by reference, so it must end
    // before they go.
    owner.join();
    CloseHandle(created);
    CloseHandle(answerAgain);
}

// keybd_event reaches this thread's low-level keyboard hook while it pumps messages.
std::vector<KBDLLHOOKSTRUCT> g_hooked;
// Keeps only A and Home, so that other keys typed meanwhile do not spoil the count. The structure
// is copied because its address is good only during the call, and each event is passed on to the
// next hook.
LRESULT CALLBACK HookKeys(int code, WPARAM wParam, LPARAM lParam) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION && (key->vkCode == 0x41 || key->vkCode == VK_HOME)) g_hooked.push_back(*key);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(OndraDllTest, KeybdEventPath) {
    // A low-level hook is called on the thread that installed it, and only while that thread
    // handles messages; that is why the loop below pumps.
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, HookKeys, GetModuleHandleW(nullptr), 0);
    ASSERT_NE(hook, nullptr);
    g_hooked.clear();
    Get<Fn1>("SetKbMakeType")(1);
    EXPECT_EQ(Get<Fn3>("VKSendAkeysSingle_KB")(0, 'a', 0), 1);
    EXPECT_EQ(Get<Fn3>("VKSendAkeysSingle_KB")(0, 'a', 1), 1);
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(0, 0x147, 0), 1); // Home, extended
    EXPECT_EQ(Get<Fn3>("VKSendWinMakeCodeSingle_KB")(0, 0x147, 1), 1);
    // Up to 200 waits of 10 ms, about 2 seconds, ending early once all four events are in.
    for (int i = 0; i < 200 && g_hooked.size() < 4; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    // Taken out before the checks, so that a failed ASSERT cannot leave the hook in place.
    UnhookWindowsHookEx(hook);
    ASSERT_EQ(g_hooked.size(), 4u);
    const DWORD vks[] = {0x41, 0x41, VK_HOME, VK_HOME};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_hooked[i].vkCode, vks[i]);
        // The scan code is only the low byte; that Home is an extended key shows in the flag
        // checked below.
        EXPECT_EQ(g_hooked[i].scanCode, MapVirtualKeyW(vks[i], MAPVK_VK_TO_VSC) & 0xFF);
        // The events alternate press and release, so odd ones are releases; the last two, i >= 2,
        // are Home.
        EXPECT_EQ((g_hooked[i].flags & LLKHF_UP) != 0, i % 2 == 1);
        EXPECT_EQ((g_hooked[i].flags & LLKHF_EXTENDED) != 0, i >= 2);
        EXPECT_NE(g_hooked[i].flags & LLKHF_INJECTED, 0u);
    }
    EXPECT_EQ(Writes().size(), 0u);
}

} // namespace
} // namespace tw3::test
