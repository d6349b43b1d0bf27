// A skin INI file read through the wide private-profile functions.
#pragma once

#include "client/ui/model/skin_values.h"
#include "client/ui/win32/winapi.h"

#include <string>

namespace tw3::ui::win32 {

class SkinIni final : public SkinSource {
public:
    SkinIni() = default;
    explicit SkinIni(std::wstring path) : path_(std::move(path)) {}
    void SetPath(std::wstring path) { path_ = std::move(path); }
    const std::wstring& Path() const noexcept { return path_; }

    // A newly read value, or nothing when missing or empty (or the path is too long to be the file).
    std::optional<std::wstring> Lookup(std::wstring_view section, std::wstring_view key,
                                       std::size_t bufferChars) const override;

private:
    std::wstring path_;
};

} // namespace tw3::ui::win32
