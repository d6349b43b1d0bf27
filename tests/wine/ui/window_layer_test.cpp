// The window layer's Win32 classes under Wine: pictures, regions and sheets from the generated
// skin, the skinned dialog's refusal, the modal loop's pre-translate chain, and changes asked for
// by worker threads reaching the window thread.
#include "client/ui/model/display_scale.h"
#include "client/ui/win32/bc_menu.h"
#include "client/ui/win32/dialog.h"
#include "client/ui/win32/hyperlink.h"
#include "client/ui/win32/pictures.h"
#include "client/ui/win32/skin_button.h"
#include "client/ui/win32/skin_dialog.h"
#include "common/win32/owners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tw3::ui::win32 {
namespace {

// The tests drive real GDI objects, dialogs and menus and check what Windows reports back. Skin
// dialog cases share one pattern: a lambda is handed to a test dialog, initialization posts a
// message that runs it inside the modal loop, and it or a simulated click ends the loop.
// Measurements go into locals captured by reference, because the windows are gone once the modal
// call returns. Worker threads appear where a change must cross to the window thread, or where a
// blocking message box needs answering. The whole run shares one GDI+ session.
const std::wstring kSkins = TW3_SKIN_FOLDER;

// The session is created in SetUp rather than in a constructor, so GDI+ starts when the test run
// does, not during static initialization, and it ends after the last test.
class Gdiplus : public ::testing::Environment {
public:
    void SetUp() override { session_ = std::make_unique<GdiplusSession>(); }
    void TearDown() override { session_.reset(); }

private:
    std::unique_ptr<GdiplusSession> session_;
};
// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object and deletes it, so nothing here may.
const auto* const kGdiplus = ::testing::AddGlobalTestEnvironment(new Gdiplus);

// The record is zeroed first, so a handle GetObjectW cannot read yields 0 by 0 rather than stray
// numbers.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    return {info.bmWidth, info.bmHeight};
}

TEST(Pictures, LoadPictureFileReadsBitmapsAndJpegsThatOthersHoldOpenForReading) {
    // This handle shares reading only. A loader that asked for write access, or did not itself
    // share reading, would fail to open the file while it is held.
    tw3::win32::UniqueFile held(
        CreateFileW((kSkins + L"/Key.jpg").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const tw3::win32::UniqueBitmap jpeg = LoadPictureFile(kSkins + L"/Key.jpg");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(BitmapSize(jpeg.Get()).cx, 446);
    const tw3::win32::UniqueBitmap mask = LoadPictureFile(kSkins + L"/Key_Mask.bmp");
    ASSERT_TRUE(mask);
    EXPECT_EQ(BitmapSize(mask.Get()).cy, 388);
    // The copy is ours: deleting it must succeed exactly once, the picture having kept its own.
    HBITMAP raw = LoadPictureFile(kSkins + L"/Key_Mask.bmp").Release();
    EXPECT_TRUE(DeleteObject(raw));
    EXPECT_FALSE(DeleteObject(raw));
}

TEST(Pictures, LoadPictureFileRefusesMissingEmptyAndDamagedFiles) {
    EXPECT_FALSE(LoadPictureFile(kSkins + L"/absent.jpg"));
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // With 0 as the unique number, the system picks a free name and also creates the file.
    GetTempFileNameW(folder, L"tw3", 0, path); // an empty file
    EXPECT_FALSE(LoadPictureFile(path));
    {
        // The handle shares nothing, so it has to close at the end of this block. Still open, it
        // would make the load below fail on sharing instead of on content, and the deletion fail
        // too.
        tw3::win32::UniqueFile f(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD n = 0;
        WriteFile(f.Get(), "\xFF\xD8\xFF\xE0 not a picture", 20, &n, nullptr);
    }
    EXPECT_FALSE(LoadPictureFile(path));
    DeleteFileW(path);
}

// A 32-bit top-down bitmap from rows of 0x00RRGGBB values.
tw3::win32::UniqueBitmap MakeBitmap(int w, int h, const std::vector<uint32_t>& pixels) {
    BITMAPINFO bmi{};
    // The negative height puts the first row at the top, so pixels[0] is the top left corner. Rows
    // of 32-bit pixels need no padding, which lets one copy fill the bitmap; the caller passes w *
    // h values.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    tw3::win32::UniqueBitmap bitmap(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
    std::memcpy(bits, pixels.data(), pixels.size() * 4);
    return bitmap;
}

TEST(Pictures, RegionFromMaskCutsOutExactWhiteOnly) {
    // N is one step of blue away from white, so it shows whether nearly white pixels stay in the
    // region.
    const uint32_t W = 0xFFFFFF, N = 0xFFFFFE, B = 0x000000;
    const tw3::win32::UniqueBitmap bitmap = MakeBitmap(4, 3, {W, B, B, W, N, W, W, W, W, W, W, B});
    const tw3::win32::UniqueRegion region = RegionFromMask(bitmap.Get(), RGB(255, 255, 255), 0);
    ASSERT_TRUE(region);
    struct Case {
        int x, y;
        bool inside;
    };
    // Row 0 is W B B W: x 1 and 2 are inside, while 0 and 3 catch a run that starts early or ends
    // late. Point (0,1) is the nearly white pixel, and (3,2) is a run that reaches the last column
    // of the last row.
    for (const Case c : {Case{0, 0, false},
                         {1, 0, true},
                         {2, 0, true},
                         {3, 0, false},
                         {0, 1, true},
                         {1, 1, false},
                         {3, 2, true},
                         {0, 2, false}})
        EXPECT_EQ(PtInRegion(region.Get(), c.x, c.y) != 0, c.inside) << c.x << "," << c.y;

    const tw3::win32::UniqueBitmap white = MakeBitmap(2, 2, {W, W, W, W});
    const tw3::win32::UniqueRegion none = RegionFromMask(white.Get(), RGB(255, 255, 255), 0);
    ASSERT_TRUE(none);
    RECT box{};
    // An all-white mask gives a valid region with nothing in it. That differs from the null result
    // for a null bitmap below.
    EXPECT_EQ(GetRgnBox(none.Get(), &box), NULLREGION);
    EXPECT_FALSE(RegionFromMask(nullptr, RGB(255, 255, 255), 0));
}

TEST(Pictures, RegionFromMaskJoinsBatchesOfAManyRowMask) {
    // 2500 rows with one run each: two batches of runs, ORed into one region.
    std::vector<uint32_t> pixels;
    // Even rows are black on the right and odd rows on the left, so no run lines up with the one
    // above it and rows cannot be merged into taller rectangles.
    for (int y = 0; y < 2500; ++y) pixels.insert(pixels.end(), {y % 2 ? 0u : 0xFFFFFFu, y % 2 ? 0xFFFFFFu : 0u});
    const tw3::win32::UniqueBitmap bitmap = MakeBitmap(2, 2500, pixels);
    const tw3::win32::UniqueRegion region = RegionFromMask(bitmap.Get(), RGB(255, 255, 255), 0);
    ASSERT_TRUE(region);
    EXPECT_TRUE(PtInRegion(region.Get(), 1, 0));
    EXPECT_FALSE(PtInRegion(region.Get(), 0, 0));
    // Row 2499 is odd, so its left pixel is inside; row 2000 is even, so its right one is. If a
    // later batch replaced an earlier one instead of joining it, row 0 or row 2499 would be lost.
    EXPECT_TRUE(PtInRegion(region.Get(), 0, 2499));
    EXPECT_TRUE(PtInRegion(region.Get(), 1, 2000));
    EXPECT_FALSE(PtInRegion(region.Get(), 0, 2000));
}

// A skinned dialog that runs a function once its loop is idle, then ends.
class TestDialog final : public SkinDialog {
public:
    // The body is only stored here. It must lead to End, directly or through a click, or the timer
    // closes the dialog.
    TestDialog(std::wstring ini, std::function<void(TestDialog&)> body)
        : SkinDialog(100, nullptr, std::move(ini), MissingSkin::Refuse), body_(std::move(body)) {}

    SkinButton ok, cancel, browse;
    // The buttons are given pointers to these sheets, so the sheets are members and outlast
    // OnInitDialog.
    StateSheet sheets[4];
    // Holds message numbers in order of arrival, for the dialog itself and its OK button only.
    std::vector<UINT> preTranslated;
    std::function<void(TestDialog&)> then; // run for a WM_APP + 1 posted to the dialog

    BOOL OnInitDialog() override {
        if (!SkinDialog::OnInitDialog()) return FALSE;
        ok.Subclass(Item(IDOK));
        cancel.Subclass(Item(IDCANCEL));
        browse.Subclass(Item(1014));
        OnScaleChanged();
        PostMessageW(Handle(), WM_APP, 0, 0);
        SetTimer(Handle(), 1, 5000, nullptr); // a test that goes wrong ends rather than hangs
        return TRUE;
    }
    bool OnScaleChanged() override {
        for (int i = 0; i < 4; ++i)
            sheets[i].Draw(Handle(),
                           SkinFileAtScale(kSkins + L"/Key_Status" + std::to_wstring(i + 1) + L".jpg", Scale()));
        const SheetLooks looks{{&sheets[0], &sheets[1], &sheets[2], &sheets[3], &sheets[0]}};
        ReadButtonRect(ok, Ini(), L"BUTTONINFO", L"CONTROL_OK", looks);
        ReadButtonRect(cancel, Ini(), L"BUTTONINFO", L"CONTROL_CANCEL", looks);
        ReadButtonRect(browse, Ini(), L"BUTTONINFO", L"NO_SUCH_KEY", looks);
        return true;
    }
    bool PreTranslateMessage(MSG& m) override {
        if (m.hwnd == ok.Handle() || m.hwnd == Handle()) preTranslated.push_back(m.message);
        return false;
    }
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_APP) {
            body_(*this);
            return TRUE;
        }
        if (message == WM_APP + 1 && then) {
            then(*this);
            return TRUE;
        }
        if (message == WM_TIMER) {
            End(IDABORT);
            return TRUE;
        }
        return SkinDialog::HandleMessage(message, wParam, lParam);
    }

private:
    std::function<void(TestDialog&)> body_;
};

// Runs the queue until `done` holds or a second has passed (the loop is the dialog's own).
void Pump(const std::function<bool()>& done) {
    // The tick counts are subtracted as unsigned numbers, so the limit still works when the
    // counter wraps.
    const DWORD start = GetTickCount();
    MSG m;
    while (!done() && GetTickCount() - start < 1000) {
        // Messages are dispatched directly here, without a call to PreTranslateMessage. The
        // condition is tested again only once the queue is empty.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // Waits for new messages instead of spinning, but at most 10 ms, so a condition that
        // changes without a message is still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TEST(SkinDialogs, TheSkinSizesAndPlacesAndAMissingKeyHidesTheControl) {
    RECT window{}, okRect{}, browseRect{};
    TestDialog dialog(kSkins + L"/Key.ini", [&](TestDialog& d) {
        GetWindowRect(d.Handle(), &window);
        GetWindowRect(d.ok.Handle(), &okRect);
        GetWindowRect(d.browse.Handle(), &browseRect);
        // A RECT is passed as two points, turning screen coordinates into the dialog's client
        // coordinates, the ones the skin's positions are compared in.
        MapWindowPoints(nullptr, d.Handle(), reinterpret_cast<POINT*>(&okRect), 2);
        MapWindowPoints(nullptr, d.Handle(), reinterpret_cast<POINT*>(&browseRect), 2);
        d.End(IDOK);
    });
    EXPECT_EQ(dialog.RunModal(), IDOK);
    EXPECT_EQ(window.right - window.left, 446);
    EXPECT_EQ(window.bottom - window.top, 388);
    EXPECT_EQ(okRect.left, 218);
    EXPECT_EQ(okRect.right - okRect.left, 96);
    // The control without a key ends up as a single pixel column at x = 1.
    EXPECT_EQ(browseRect.left, 1);
    EXPECT_EQ(browseRect.right - browseRect.left, 1);
}

// A move to a monitor of another scale: the skin of that scale is loaded in place, the window takes
// the suggested place at the size of that skin's picture, and the controls their places there.
TEST(SkinDialogs, AChangeOfDpiLoadsTheSkinOfTheNearestScaleInPlace) {
    struct Seen {
        int scale;
        RECT window, ok;
    };
    std::vector<Seen> seen;
    TestDialog dialog(kSkins + L"/Key.ini", [&](TestDialog& d) {
        const auto look = [&] {
            Seen s{d.Scale(), {}, {}};
            GetWindowRect(d.Handle(), &s.window);
            GetWindowRect(d.ok.Handle(), &s.ok);
            MapWindowPoints(nullptr, d.Handle(), reinterpret_cast<POINT*>(&s.ok), 2);
            seen.push_back(s);
        };
        look();
        for (const auto& [dpi, at] :
             {std::pair{144, POINT{40, 30}}, std::pair{200, POINT{50, 60}}, std::pair{96, POINT{70, 80}}}) {
            RECT suggested{at.x, at.y, at.x + 500, at.y + 400}; // the size is the skin's, whatever is suggested
            SendMessageW(d.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
            look();
        }
        d.End(IDOK);
    });
    EXPECT_EQ(dialog.RunModal(), IDOK);
    ASSERT_EQ(seen.size(), 4u);
    const struct {
        int scale, x, y, w, h;
    } want[] = {{100, -1, -1, 446, 388}, {150, 40, 30, 669, 582}, {200, 50, 60, 892, 776}, {100, 70, 80, 446, 388}};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].scale, want[i].scale);
        if (i > 0) {
            EXPECT_EQ(seen[i].window.left, want[i].x);
            EXPECT_EQ(seen[i].window.top, want[i].y);
        }
        EXPECT_EQ(seen[i].window.right - seen[i].window.left, want[i].w);
        EXPECT_EQ(seen[i].window.bottom - seen[i].window.top, want[i].h);
        const ButtonRect ok = ScaleRect({218, 0, 96, 0}, want[i].scale);
        EXPECT_EQ(seen[i].ok.left, ok.x);
        EXPECT_EQ(seen[i].ok.right - seen[i].ok.left, ok.w);
    }
}

// The message boxes this thread opens while it is set: their texts, each answered at once.
thread_local std::vector<std::wstring>* gBoxTexts = nullptr;

LRESULT CALLBACK AnswerBoxes(int code, WPARAM wParam, LPARAM lParam) noexcept {
    if (code == HCBT_ACTIVATE && gBoxTexts) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        wchar_t text[512] = {};
        if (GetDlgItem(box, 0xFFFF)) { // a message box has its text in static 0xFFFF
            GetDlgItemTextW(box, 0xFFFF, text, 512);
            try {
                gBoxTexts->push_back(text);
            } catch (...) {
            }
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// It does not open, and it tells the user which file it could not read.
TEST(SkinDialogs, ADialogWhoseSkinCannotBeLoadedRefusesToOpenAndNamesTheFile) {
    wchar_t folder[MAX_PATH], ini[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"tw3", 0, ini);
    WritePrivateProfileStringW(L"SCREEN", L"Main", L"absent.jpg", ini);
    std::vector<std::wstring> boxes;
    gBoxTexts = &boxes;
    const tw3::win32::UniqueHook answer(SetWindowsHookExW(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId()));
    bool ran = false;
    TestDialog missing(ini, [&](TestDialog& d) { ran = true, d.End(IDOK); });
    EXPECT_EQ(missing.RunModal(), kDialogRefused);
    EXPECT_FALSE(ran);
    const std::wstring noSuch = kSkins + L"/NoSuch.ini";
    TestDialog noIni(noSuch, [&](TestDialog& d) { ran = true, d.End(IDOK); });
    EXPECT_EQ(noIni.RunModal(), kDialogRefused);
    EXPECT_FALSE(ran);
    gBoxTexts = nullptr;
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(L"absent.jpg"), std::wstring::npos) << "the picture the INI names";
    EXPECT_NE(boxes[1].find(L"NoSuch.ini"), std::wstring::npos) << "the INI itself";
    DeleteFileW(ini);
}

TEST(SkinDialogs, DoubleClicksReachTheButtonAsPressesThroughThePreTranslateChain) {
    TestDialog dialog(kSkins + L"/Key.ini", [&](TestDialog& d) {
        // Both messages are posted because sent ones would go straight to the button's window
        // procedure and bypass the loop's chain.
        PostMessageW(d.ok.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageW(d.ok.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    });
    // OK's click ends the dialog; an owner-drawn button given a double click would not click.
    EXPECT_EQ(dialog.RunModal(), IDOK);
    // The dialog's hook saw a press and no double click, so the message had already been changed
    // when it got there.
    EXPECT_EQ(std::count(dialog.preTranslated.begin(), dialog.preTranslated.end(), WM_LBUTTONDOWN), 1);
    EXPECT_EQ(std::count(dialog.preTranslated.begin(), dialog.preTranslated.end(), WM_LBUTTONDBLCLK), 0);
}

TEST(SkinButtons, ChangesFromAWorkerThreadAreAppliedOnTheWindowThread) {
    // The starting values are the opposite of what is expected, so a body that never ran fails the
    // test.
    bool markedBeforePump = true, markedAfterPump = false;
    Look lookAfter = Look::Normal;
    TestDialog dialog(kSkins + L"/Key.ini", [&](TestDialog& d) {
        std::thread worker([&] { d.cancel.SetMarked(true, true); });
        // The window thread handles no messages while it waits here. A SetMarked that waited for
        // the window thread to answer would deadlock, so the change has to be left in the queue,
        // and Marked stays false until Pump runs.
        worker.join();
        markedBeforePump = d.cancel.Marked();
        Pump([&] { return d.cancel.Marked(); });
        markedAfterPump = d.cancel.Marked();
        lookAfter = d.cancel.CurrentLook();
        // EnableWindow notifies the window before it returns, so the new look can be checked
        // without pumping. Disabled takes precedence although nothing has cleared the mark.
        EnableWindow(d.cancel.Handle(), FALSE);
        EXPECT_EQ(d.cancel.CurrentLook(), Look::Disabled);
        d.End(IDCANCEL);
    });
    EXPECT_EQ(dialog.RunModal(), IDCANCEL);
    EXPECT_FALSE(markedBeforePump);
    EXPECT_TRUE(markedAfterPump);
    EXPECT_EQ(lookAfter, Look::Marked);
}

// Setting what a button already shows leaves nothing to paint; a real change marks the button for
// its owner's one painting pass instead of painting it there and then.
TEST(SkinButtons, OnlyAChangeMarksTheButtonForPaintingAndNothingPaintsAtOnce) {
    TestDialog dialog(kSkins + L"/Key.ini", [&](TestDialog& d) {
        const HWND ok = d.ok.Handle();
        const auto pass = [&] { RedrawWindow(d.Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); };
        pass();
        int paints = 0;
        d.ok.SetAfterPaint([&](HWND, bool) { ++paints; });
        wchar_t caption[64] = {};
        GetWindowTextW(ok, caption, 64);
        d.ok.SetMarked(false, true);
        d.ok.SetPictures(SheetLooks{{&d.sheets[0], &d.sheets[1], &d.sheets[2], &d.sheets[3], &d.sheets[0]}});
        d.ok.SetCaption(caption);
        d.ok.SetTooltip(L"", false);
        pass();
        EXPECT_EQ(paints, 0) << "a setting that changes nothing painted";

        struct Change {
            const char* what;
            std::function<void()> make;
        };
        const Change changes[] = {
            {"mark", [&] { d.ok.SetMarked(true, true); }},
            {"pictures", [&] { d.ok.SetPictures(SheetLooks::All(&d.sheets[2])); }},
            {"caption", [&] { d.ok.SetCaption(std::wstring(caption) + L"!"); }},
        };
        for (const Change& c : changes) {
            paints = 0;
            c.make();
            EXPECT_EQ(paints, 0) << c.what << " painted at once";
            EXPECT_TRUE(GetUpdateRect(ok, nullptr, FALSE)) << c.what << " changed but is not marked for painting";
            pass();
            EXPECT_EQ(paints, 1) << c.what << ": the owner's pass paints it once";
        }
        EXPECT_TRUE(d.ok.Marked());
        d.End(IDOK);
    });
    EXPECT_EQ(dialog.RunModal(), IDOK);
}

TEST(SkinButtons, SheetsHoldTheirPictureAndAMissingOneStaysBlank) {
    TestDialog dialog(kSkins + L"/Key.ini", [&](TestDialog& d) {
        StateSheet missing;
        // A missing file still counts as drawn and ready; only Decoded tells that there is no
        // picture behind the sheet.
        EXPECT_TRUE(missing.Draw(d.Handle(), kSkins + L"/absent.jpg"));
        EXPECT_TRUE(missing.Ready());
        EXPECT_FALSE(missing.Decoded());
        EXPECT_TRUE(d.sheets[1].Decoded());
        // The hover sheet at OK's centre is the hover blue the generator painted.
        const COLORREF c = GetPixel(d.sheets[1].Dc(), 218 + 48, 334 + 30);
        // The sample's x is OK's left edge, 218, plus half its width of 96. The limits are loose
        // because JPEG shifts colours. A failed GetPixel returns all bits set, so its red of 255
        // fails here.
        EXPECT_LT(GetRValue(c), 60);
        EXPECT_GT(GetBValue(c), 150);
        d.End(IDOK);
    });
    EXPECT_EQ(dialog.RunModal(), IDOK);
}

// A plain dialog of the test template, for the modeless and hyperlink cases.
class PlainDialog final : public Dialog {
public:
    PlainDialog() : Dialog(100, nullptr) {}
    using Dialog::AttachItem;
};

TEST(Dialogs, AModelessDialogTakesItsDialogKeysInsideAModalLoop) {
    PlainDialog modeless;
    HWND focusAfterTab = nullptr, second = nullptr;
    TestDialog modal(kSkins + L"/Key.ini", [&](TestDialog& d) {
        // A failed ASSERT leaves only this lambda, so nothing more is posted and the dialog's
        // timer has to end the loop.
        ASSERT_TRUE(modeless.Create());
        ShowWindow(modeless.Handle(), SW_SHOW);
        // Tab moves on from the control that has the focus, so the starting point is set
        // explicitly.
        SetFocus(modeless.Item(IDOK));
        second = modeless.Item(IDCANCEL);
        // The key goes through the modal loop's chain; the check comes after it in the queue.
        PostMessageW(modeless.Item(IDOK), WM_KEYDOWN, VK_TAB, 0);
        PostMessageW(d.Handle(), WM_APP + 1, 0, 0);
    });
    modal.then = [&](TestDialog& d) {
        focusAfterTab = GetFocus();
        d.End(IDOK);
    };
    EXPECT_EQ(modal.RunModal(), IDOK);
    EXPECT_EQ(focusAfterTab, second);
    // Ending the modal dialog must leave the modeless one alive and still registered under its
    // handle; its own End then clears the handle.
    EXPECT_EQ(Dialog::FromHandle(modeless.Handle()), &modeless);
    modeless.End(IDCANCEL);
    EXPECT_EQ(modeless.Handle(), nullptr);
}

struct FoundBox {
    DWORD process;
    HWND box = nullptr;
};

BOOL CALLBACK FindOwnMessageBox(HWND window, LPARAM param) {
    auto& f = *reinterpret_cast<FoundBox*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    // Ordinary dialogs share the class #32770, so item 0xFFFF, the static that holds a message
    // box's text, tells the box apart. The process check skips boxes of other programs.
    if (pid != f.process || std::wstring(cls) != L"#32770" || !GetDlgItem(window, 0xFFFF) || !IsWindowVisible(window))
        return TRUE;
    f.box = window;
    return FALSE;
}

TEST(Hyperlinks, AnAddressTheShellCannotOpenIsReportedWithTheAddress) {
    PlainDialog dialog;
    ASSERT_TRUE(dialog.Create());
    const HWND link = CreateWindowExW(0, WC_STATICW, L"tw3-no-such-scheme:nowhere", WS_CHILD | WS_VISIBLE, 0, 0, 100,
                                      20, dialog.Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(1124)),
                                      GetModuleHandleW(nullptr), nullptr);
    Hyperlink hyperlink;
    ASSERT_TRUE(hyperlink.Subclass(link));
    EXPECT_EQ(hyperlink.Address(), L"tw3-no-such-scheme:nowhere");
    std::wstring shown;
    // Open does not return while its message box is up, so another thread has to find the box,
    // read it and press OK. It looks up to 200 times, 25 ms apart, about five seconds in all.
    std::thread answer([&] {
        FoundBox f{GetCurrentProcessId()};
        for (int i = 0; i < 200 && !f.box; ++i) {
            EnumWindows(FindOwnMessageBox, reinterpret_cast<LPARAM>(&f));
            if (!f.box) Sleep(25);
        }
        if (!f.box) return;
        wchar_t text[512] = {};
        GetDlgItemTextW(f.box, 0xFFFF, text, 512);
        shown = text;
        PostMessageW(f.box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_FALSE(hyperlink.Open());
    // The join comes before shown is read, since the thread writes that string without a lock.
    answer.join();
    // A search from the end limited to position 0 matches only at the start, so this is a prefix
    // test.
    EXPECT_EQ(shown.rfind(L"Unable to open hyperlink:", 0), 0u) << std::string(shown.begin(), shown.end());
    EXPECT_NE(shown.find(L"tw3-no-such-scheme:nowhere"), std::wstring::npos);
    dialog.End(IDCANCEL);
}

TEST(Menus, OwnerDrawnMenuKeepsItsItemsChecksAndDefault) {
    BcMenu menu;
    menu.AppendItem(32771, L"打开(&O)");
    menu.AppendSeparator();
    menu.AppendItem(9000, L"<默认情景模式>", true);
    menu.SetDefault(32771);
    // The separator counts as an item, hence 3 for two commands.
    EXPECT_EQ(GetMenuItemCount(menu.Handle()), 3);
    EXPECT_EQ(GetMenuDefaultItem(menu.Handle(), FALSE, 0), 32771u);
    EXPECT_EQ(GetMenuState(menu.Handle(), 9000, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    menu.Check(9000, false);
    EXPECT_EQ(GetMenuState(menu.Handle(), 9000, MF_BYCOMMAND) & MF_CHECKED, 0u);

    tw3::win32::UniqueMenu source(CreatePopupMenu());
    AppendMenuW(source.Get(), MF_STRING, 1, L"一");
    AppendMenuW(source.Get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(source.Get(), MF_STRING | MF_CHECKED, 2, L"二");
    // FALSE means the 2 is a command id and not a position; by position it would also pick this
    // item only if it were counted from zero, as it is here.
    SetMenuDefaultItem(source.Get(), 2, FALSE);
    BcMenu copy;
    copy.CopyFrom(source.Get());
    EXPECT_EQ(copy.Count(), 3u);
    EXPECT_EQ(GetMenuDefaultItem(copy.Handle(), FALSE, 0), 2u);
    EXPECT_EQ(GetMenuState(copy.Handle(), 2, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    // Measuring goes through the item data; an item that is not ours is left alone.
    MEASUREITEMSTRUCT m{ODT_MENU, 0, 2, 0, 0, 0};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    GetMenuItemInfoW(copy.Handle(), 2, FALSE, &info);
    // The measuring call finds the text through this value, so it is taken from the copied menu
    // just as Windows would supply it.
    m.itemData = info.dwItemData;
    EXPECT_TRUE(BcMenu::OnMeasureItem(m, GetDesktopWindow()));
    EXPECT_GT(m.itemWidth, static_cast<UINT>(kMenuMetrics.gutterWidth));
    // The value 12345 was not put there by a menu of this class. It has to be rejected without
    // being followed as a pointer.
    MEASUREITEMSTRUCT foreign{ODT_MENU, 0, 2, 0, 0, 12345};
    EXPECT_FALSE(BcMenu::OnMeasureItem(foreign, GetDesktopWindow()));
}

} // namespace
} // namespace tw3::ui::win32
