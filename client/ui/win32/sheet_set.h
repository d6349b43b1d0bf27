// The state sheets a skinned window's buttons draw from, decoded the first time the window opens and
// kept for the rest of the run, or drawn again when the window changes scale. A sheet is written
// only then, on the window's thread.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "client/ui/win32/skin_button.h"
#include "client/ui/win32/skin_dialog.h"
#include "client/ui/win32/state_sheet.h"

namespace tw3::ui::win32 {

template <size_t N>
class SheetSet {
public:
    SheetSet() = default;
    SheetSet(const SheetSet&) = delete;
    SheetSet& operator=(const SheetSet&) = delete;

    // Draws the pictures at `files` (beside the program) for `window`, once. False when a sheet
    // cannot be made: the window does not open. A picture that cannot be decoded leaves its sheet
    // blank (StateSheet::Draw).
    bool Draw(HWND window, const std::array<std::wstring_view, N>& files) {
        if (drawn_) return true;
        for (size_t i = 0; i < N; ++i)
            if (!sheets_[i].Draw(window, ProgramFile(files[i]).value_or(L""))) return false;
        drawn_ = true;
        return true;
    }

    // For a skinned window: the pictures of its scale (SkinDialog::SkinFile), drawn again only for
    // another scale. False when a sheet cannot be made.
    bool Draw(const SkinDialog& window, const std::array<std::wstring_view, N>& files) {
        for (size_t i = 0; i < N; ++i) {
            const std::wstring path = window.SkinFile(files[i]);
            if (sheets_[i].Ready() && sheets_[i].Source() == path) continue;
            if (!sheets_[i].Draw(window.Handle(), path)) return false;
        }
        drawn_ = true;
        return true;
    }

    const StateSheet* operator[](size_t i) const noexcept { return &sheets_[i]; }
    // A button's pictures by sheet number: normal, hover, pressed, disabled, marked.
    SheetLooks Looks(size_t n, size_t h, size_t p, size_t d, size_t m) const noexcept {
        return SheetLooks{{&sheets_[n], &sheets_[h], &sheets_[p], &sheets_[d], &sheets_[m]}};
    }

private:
    std::array<StateSheet, N> sheets_;
    bool drawn_ = false;
};

} // namespace tw3::ui::win32
