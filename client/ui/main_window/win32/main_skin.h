// The main window's skin: its nine state sheets, its buttons by control id, and the table that
// places each button from Main.ini with the pictures it shows in each state. The flip keys'
// view (F1..F4 given to the flip, the arrows) follows the stored flip setting.
#pragma once

#include "client/profiles/profile_ports.h"
#include "client/ui/win32/button_set.h"
#include "client/ui/win32/sheet_set.h"
#include "client/ui/win32/skin_button.h"
#include "client/ui/win32/skin_ini.h"

namespace tw3::ui {

class MainSkin {
public:
    enum Sheet { S1, S2, S3, S4, S1b, S2b, S3b, S4b, AR };

    explicit MainSkin(SettingsStore& settings) : settings_(settings) {}
    MainSkin(const MainSkin&) = delete;
    MainSkin& operator=(const MainSkin&) = delete;

    // Draws the sheets for `window` and places every button from `ini`; false when a sheet
    // cannot be made.
    // The sheets and every button's place and pictures at the window's scale; the buttons are made
    // the first time and kept, with their marks, at a later scale.
    bool Lay(const win32::SkinDialog& window);

    // A button's pictures: normal, hover, pressed, disabled, marked.
    win32::SheetLooks LooksOf(Sheet n, Sheet h, Sheet p, Sheet d, Sheet m) const;
    // The button of control `id`; null before Lay or for a control without one.
    win32::SkinButton* Button(int id) const noexcept { return buttons_.Find(id); }

    // The flip indicator's face and F1..F4 after the flip setting changed.
    void ApplyFlipView();
    void PlaceArrow(bool left);

private:
    win32::SkinButton& AddButton(int id) { return buttons_.Add(window_, id); }

    SettingsStore& settings_;
    HWND window_ = nullptr;
    const win32::SkinIni* ini_ = nullptr;
    win32::SheetSet<9> sheets_;
    win32::ButtonSet buttons_;
};

} // namespace tw3::ui
