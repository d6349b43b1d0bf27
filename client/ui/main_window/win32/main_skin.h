// The main window's skin: its nine state sheets, its buttons by control id, and the table that
// places each button from Main.ini with the pictures it shows in each state. The flip keys'
// view (F1..F4 given to the flip, the arrows) follows the stored flip setting.
#pragma once

#include <array>
#include <memory>

#include "client/profiles/profile_ports.h"
#include "client/ui/win32/skin_button.h"
#include "client/ui/win32/skin_ini.h"
#include "client/ui/win32/state_sheet.h"

namespace tw3::ui {

class MainSkin {
public:
    enum Sheet { S1, S2, S3, S4, S1b, S2b, S3b, S4b, AR };

    explicit MainSkin(SettingsStore& settings) : settings_(settings) {}
    MainSkin(const MainSkin&) = delete;
    MainSkin& operator=(const MainSkin&) = delete;

    // Draws the sheets for `window` and places every button from `ini`; false when a sheet
    // cannot be made.
    bool Lay(HWND window, const win32::SkinIni& ini);

    // A button's pictures: normal, hover, pressed, disabled, marked.
    win32::SheetLooks LooksOf(Sheet n, Sheet h, Sheet p, Sheet d, Sheet m) const;
    // The button of control `id`; null before Lay or for a control without one.
    win32::SkinButton* Button(int id);

    // The flip indicator's face and F1..F4 after the flip setting changed.
    void ApplyFlipView();
    void PlaceArrow(bool left);

private:
    const win32::StateSheet* SheetAt(Sheet s) const { return &sheets_[static_cast<size_t>(s)]; }
    win32::SkinButton& AddButton(int id);

    SettingsStore& settings_;
    HWND window_ = nullptr;
    const win32::SkinIni* ini_ = nullptr;
    std::array<win32::StateSheet, 9> sheets_;
    std::array<std::unique_ptr<win32::SkinButton>, 200> buttons_; // by control id - 1000 (OK, Cancel at 198, 199)
};

} // namespace tw3::ui
