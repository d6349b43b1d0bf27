// The marks on the main window's keys: a key whose binding is not Default shows marked, with a tip
// that says what it does. The macro keys show the bank the keyboard reports. Called with the
// EditLock held.
#pragma once

#include "client/profiles/editing_profile.h"
#include "client/ui/main_window/win32/main_skin.h"

namespace tw3::ui {

class KeyMarks {
public:
    KeyMarks(MainSkin& skin, const EditingProfile& editing) : skin_(skin), editing_(editing) {}

    // Every key and macro key, and the flip view.
    void RefreshAll(bool bankB);
    // The macro keys only, for the bank shown.
    void RefreshMacroKeys(bool bankB);
    // Unmarks the buttons that edit binding `slot`.
    void Clear(int slot, bool bankB);

private:
    void ShowTip(win32::SkinButton& button, int slot);

    MainSkin& skin_;
    const EditingProfile& editing_;
};

} // namespace tw3::ui
