#include "client/ui/main_window/win32/main_skin.h"

#include <array>
#include <string>
#include <string_view>

#include "client/engine/driver_key_table.h"
#include "client/profiles/profile_list.h"
#include "client/ui/main_window/main_controls.h"
#include "client/ui/main_window/main_keys.h"
#include "client/ui/model/skin_values.h"
#include "client/ui/model/window_texts.h"
#include "common/client_names.h"
#include "common/utf16.h"

namespace tw3::ui {

namespace {

using win32::SkinButton;

constexpr std::array<std::wstring_view, 9> kSheetFiles = {
    L"Skins\\Main_Status1.jpg",   L"Skins\\Main_Status2.jpg",   L"Skins\\Main_Status3.jpg",
    L"Skins\\Main_Status4.jpg",   L"Skins\\Main_Status1_2.jpg", L"Skins\\Main_Status2_2.jpg",
    L"Skins\\Main_Status3_2.jpg", L"Skins\\Main_Status4_2.jpg", L"Skins\\Arrow.jpg"};

constexpr wchar_t kSection[] = L"BUTTONINFO";

std::wstring KeyName(int slot) {
    wchar_t name[16];
    wsprintfW(name, L"KEY_%03X", slot);
    return name;
}

} // namespace

win32::SheetLooks MainSkin::LooksOf(Sheet n, Sheet h, Sheet p, Sheet d, Sheet m) const {
    return sheets_.Looks(n, h, p, d, m);
}

bool MainSkin::Lay(const win32::SkinDialog& dialog) {
    window_ = dialog.Handle();
    ini_ = &dialog.Ini();
    const win32::SkinIni& ini = dialog.Ini();
    if (!sheets_.Draw(dialog, kSheetFiles)) return false;
    const win32::SheetLooks keyLooks = LooksOf(S1, S2, S3, S1, S4);
    const win32::SheetLooks buttonLooks = LooksOf(S1, S2, S3, S1, S1);
    const win32::SheetLooks ledLooks = LooksOf(S1, S1, S1, S1, S2);
    for (int i = 0; i < kMacroButtonCount; ++i)
        win32::ReadButtonRect(AddButton(kMacroButtonFirst + i), ini, kSection, KeyName(0x100 + i), keyLooks);
    for (int i = 0; i < kMainKeyCount; ++i)
        win32::ReadButtonRect(AddButton(kKeyControls[static_cast<size_t>(i)]), ini, kSection,
                              KeyName(SlotOfKeyCode(engine::kBindableKeys[static_cast<size_t>(i)])), keyLooks);

    SkinButton& link = AddButton(kLink);
    win32::ReadButtonRect(link, ini, kSection, L"VORNEL_LINK", LooksOf(S1, S2, S4, S1, S1));
    link.SetTooltip(ToWString(kMakerWebAddress), true);
    SkinButton& profile = AddButton(kProfile);
    win32::ReadButtonRect(profile, ini, kSection, L"FUNC_PROFILES", buttonLooks);
    profile.SetRotation(268, true);
    profile.SetText(true, 10, L"Arial", 0xE4E4E4, 0x28);
    win32::ReadButtonRect(AddButton(kMacroEditor), ini, kSection, L"FUNC_MACRO", buttonLooks);
    win32::ReadButtonRect(AddButton(IDOK), ini, kSection, L"CONTROL_OK", buttonLooks);
    win32::ReadButtonRect(AddButton(IDCANCEL), ini, kSection, L"CONTROL_CANCEL", buttonLooks);
    const struct {
        int id;
        const wchar_t* key;
        const wchar_t* tip;
    } windowButtons[] = {{kHelp, L"CONTROL_HELP", AsWide(text::kHelpTip)},
                         {kClose, L"CONTROL_CLOSE", AsWide(text::kCloseTip)},
                         {kMinimize, L"CONTROL_MINIMIZE", AsWide(text::kMinimizeTip)}};
    for (const auto& b : windowButtons) {
        SkinButton& button = AddButton(b.id);
        win32::ReadButtonRect(button, ini, kSection, b.key, buttonLooks);
        button.SetTooltip(b.tip, true);
    }
    win32::ReadButtonRect(AddButton(kApply), ini, kSection, L"CONTROL2_APPLY", LooksOf(S1, S2, S3, S4, S1));
    win32::ReadButtonRect(AddButton(kCaps), ini, kSection, L"LOCK_CAPS", ledLooks);
    win32::ReadButtonRect(AddButton(kNum), ini, kSection, L"LOCK_NUM", ledLooks);
    win32::ReadButtonRect(AddButton(kScroll), ini, kSection, L"LOCK_SCROLL", ledLooks);
    win32::ReadButtonRect(AddButton(kBank), ini, kSection, L"LOCK_AB", ledLooks);

    // Buttons that overlap others repaint those that must stay on top.
    Button(kBank)->SetAfterPaint([this](HWND, bool) {
        for (int i = 0; i < kMacroButtonCount; ++i)
            InvalidateRect(GetDlgItem(window_, kMacroButtonFirst + i), nullptr, FALSE);
    });
    Button(kEnter)->SetAfterPaint([this](HWND, bool) {
        if (SkinButton* b = Button(kRightBracket)) b->Redraw();
    });
    SkinButton& flip = AddButton(kFlipIndicator);
    win32::ReadButtonRect(flip, ini, kSection, L"FLIP_0", LooksOf(S1, S1, S1, S1, S4));
    flip.SetAfterPaint([this](HWND, bool) {
        if (readFlip(settings_) == 0)
            for (int id = kF1; id < kF1 + 4; ++id) Button(id)->Redraw();
        Button(kF5)->Redraw();
        Button(kFlipLeft)->Redraw();
        Button(kFlipRight)->Redraw();
    });
    win32::ReadButtonRect(AddButton(kFlipLeft), ini, kSection, L"FLIP_1", LooksOf(S1, S2, S3, S1, S4));
    win32::ReadButtonRect(AddButton(kFlipRight), ini, kSection, L"FLIP_2", LooksOf(S1, S2, S3, S1, S4));
    AddButton(kLeftArrow);
    AddButton(kRightArrow);
    ApplyFlipView();
    PlaceArrow(true);
    PlaceArrow(false);
    Button(kFlipLeft)->SetAfterPaint([this](HWND, bool normal) {
        if (normal) PlaceArrow(true);
    });
    Button(kFlipRight)->SetAfterPaint([this](HWND, bool normal) {
        if (normal) PlaceArrow(false);
    });
    SkinButton& version = AddButton(kVersion);
    win32::ReadButtonRect(version, ini, kSection, L"VORNEL_VER", LooksOf(S1, S1, S1, S1, S1));
    SetWindowTextW(GetDlgItem(window_, kVersion), L"");
    version.SetText(true, 8, L"Verdana", 0xE4E4E4, 0x24);
    EnableWindow(GetDlgItem(window_, kVersion), FALSE);
    return true;
}

void MainSkin::ApplyFlipView() {
    const bool flipped = readFlip(settings_) != 0;
    for (int id = kF1; id < kF1 + 4; ++id) EnableWindow(GetDlgItem(window_, id), !flipped);
    const Sheet face = flipped ? S1b : S1;
    if (SkinButton* flip = Button(kFlipIndicator)) flip->SetPictures(LooksOf(face, face, face, face, S4));
}

void MainSkin::PlaceArrow(bool left) {
    SkinButton* arrow = Button(left ? kLeftArrow : kRightArrow);
    if (!arrow || !ini_) return;
    const bool flipped = readFlip(settings_) != 0;
    const std::wstring frame = std::wstring(flipped ? L"UP_ARROW_" : L"DOWN_ARROW_") + (left ? L"LEFT" : L"RIGHT");
    win32::ReadArrowRect(*arrow, *ini_, kSection, left ? L"LEFT_ARROW" : L"RIGHT_ARROW", L"BUTTONINFO2",
                         ArrowFrameKey(frame, 1), sheets_[AR]);
    arrow->Redraw();
}

} // namespace tw3::ui
