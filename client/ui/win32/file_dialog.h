// The system's Open and Save dialogs as the suite asks them. Filters are written as the suite always
// has, '|' standing for the separators ("(*.tw3)|*.tw3|(*.*)|*.*||").
#pragma once

#include <optional>
#include <string>

#include "client/ui/win32/winapi.h"

namespace tw3::ui::win32 {

struct FileRequest {
    enum class Kind { Open, Save } kind = Kind::Open;
    HWND owner = nullptr;
    std::wstring filter;           // '|'-separated, ending in "||"
    std::wstring proposed;         // the name box's first text
    std::wstring folder;           // where the dialog opens; empty: the system's choice
    std::wstring defaultExtension; // added to a name typed without one
    DWORD flags = 0;               // besides hide-read-only, explorer and no-change-dir
};

// The path chosen, or nothing when the user cancelled (or the dialog failed).
std::optional<std::wstring> AskFilePath(const FileRequest& request);

} // namespace tw3::ui::win32
