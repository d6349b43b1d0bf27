#include "client/ui/win32/file_dialog.h"

#include <commdlg.h>

#include <cwchar>

namespace tw3::ui::win32 {

namespace {
constexpr DWORD kPathChars = 4096;
} // namespace

std::optional<std::wstring> AskFilePath(const FileRequest& request) {
    std::wstring filter = request.filter;
    for (wchar_t& c : filter)
        if (c == L'|') c = L'\0';
    std::wstring file(kPathChars, L'\0');
    request.proposed.copy(file.data(), std::min<size_t>(request.proposed.size(), kPathChars - 1));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = request.owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = kPathChars;
    dialog.lpstrInitialDir = request.folder.empty() ? nullptr : request.folder.c_str();
    dialog.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER | request.flags;
    const BOOL chosen = request.kind == FileRequest::Kind::Open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
    if (!chosen) return std::nullopt;
    file.resize(wcslen(file.c_str()));
    return file;
}

} // namespace tw3::ui::win32
