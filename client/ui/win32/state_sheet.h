// One state picture of a window, decoded once into a screen-compatible memory bitmap of the
// window's client size plus 100 pixels each way, so painting a button is one block copy. Buttons
// share sheets read-only; a sheet is written only while its window initialises, on its thread.
#pragma once

#include "client/ui/win32/winapi.h"
#include "common/win32/owners.h"

#include <optional>
#include <string>
#include <string_view>

namespace tw3::ui::win32 {

class StateSheet {
public:
    StateSheet() = default;
    StateSheet(const StateSheet&) = delete;
    StateSheet& operator=(const StateSheet&) = delete;
    ~StateSheet();

    HDC Dc() const noexcept { return dc_.Get(); }
    bool Ready() const noexcept { return dc_.Valid(); }
    // Whether the picture was drawn; a sheet whose picture could not be decoded stays blank.
    bool Decoded() const noexcept { return decoded_; }
    // The picture the sheet was last drawn from: a window drawn at another scale draws it again.
    const std::wstring& Source() const noexcept { return source_; }

    // Makes the sheet for `window` and draws the picture at `path` into it, unscaled at (0, 0).
    // False only when the sheet itself cannot be made; a picture that cannot be decoded leaves the
    // sheet blank (dark grey).
    bool Draw(HWND window, const std::wstring& path);

private:
    tw3::win32::UniqueMemoryDc dc_;
    tw3::win32::UniqueBitmap bitmap_;
    HGDIOBJ original_ = nullptr;
    bool decoded_ = false;
    std::wstring source_;
};

// The program's folder (where the executable lies); empty when its path was cut.
std::wstring ProgramFolder();

// A file of the program's folder, such as "Skins\\Main_Status1.jpg"; nothing when the program's
// folder is unknown or the path would pass the path limit.
std::optional<std::wstring> ProgramFile(std::wstring_view relative);

} // namespace tw3::ui::win32
