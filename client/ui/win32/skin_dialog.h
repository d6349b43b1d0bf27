// A dialog drawn from a skin: the background picture fixes its size, the mask picture its outline;
// it draws no frame and is dragged by its background. Applying the skin hides the window, so a
// skinned dialog that should appear is shown when its modal loop first goes idle.
// The skin is the one painted for the scale nearest the dialog's monitor DPI (its INI, pictures and
// the controls' font); a move to a monitor of another scale loads that scale's skin in place.
#pragma once

#include "client/ui/win32/dialog.h"
#include "client/ui/win32/skin_ini.h"
#include "common/win32/owners.h"

#include <string>

namespace tw3::ui::win32 {

// What a skinned window does when its background or mask cannot be loaded.
enum class MissingSkin {
    EndProcess, // the main window at start-up: end at once, exit code 0, no message
    Refuse,     // a dialog opened later: it does not open and names the file it could not read (ending then
                // would leave the key table installed)
};

class SkinDialog : public Dialog {
public:
    SkinDialog(UINT templateId, HWND parent, std::wstring iniPath, MissingSkin onMissing) noexcept;

    const SkinIni& Ini() const noexcept { return ini_; }
    bool Busy() const noexcept { return busy_; }
    SIZE BackgroundSize() const noexcept { return backgroundSize_; }

    // For WM_CTLCOLOR* of a control drawn "on transparent" (radio buttons, check boxes): the text
    // colour and a brush of the background picture aligned to the control, so the control's own
    // erase paints exactly the skin under it and its text never piles up on old pixels.
    HBRUSH SeeThrough(HWND control, HDC dc, COLORREF text);

    // The display scale (percent) the dialog is drawn at, and a skin file ("Skins\\Key_Status1.jpg")
    // of that scale beside the program (empty when the path would not fit).
    int Scale() const noexcept { return scale_; }
    // The scale of the skinned dialog `window` belongs to (the skin it drew is what its controls'
    // text must match), else of the window's monitor.
    static int ScaleOf(HWND window) noexcept;
    std::wstring SkinFile(std::wstring_view file) const;

protected:
    // Applies the skin; derived dialogs call it first in their own initialisation and stop when it
    // gives false (the dialog has then been refused).
    BOOL OnInitDialog() override;
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;
    // After a change of scale has loaded the new skin and font: the dialog draws its state sheets
    // again and places its controls from the INI. The dialog stays as it was when this gives false.
    virtual bool OnScaleChanged() { return true; }

private:
    bool ApplySkin(bool shown);
    void ApplyFont();
    void ChangeScale(int dpi, const RECT& suggested);
    void DeleteBitmaps() noexcept;

    std::wstring baseIniPath_; // the 100 % INI
    int scale_ = 100;
    LOGFONTW templateFont_{}; // the template's font, made for templateDpi_
    int templateDpi_ = 0;
    tw3::win32::UniqueFont font_; // the template's font at the scale, when it differs; kept past the controls
    SkinIni ini_;
    std::wstring skinFolder_;
    std::wstring unreadable_; // the file ApplySkin could not read
    MissingSkin onMissing_;
    tw3::win32::UniqueBitmap background_, mask_;
    tw3::win32::UniqueBrush backgroundBrush_;
    SIZE backgroundSize_{};
    bool busy_ = false;
};

} // namespace tw3::ui::win32
