// A skinned window's picture buttons by control id: each made as its control is subclassed, kept
// until the window is made again or goes.
#pragma once

#include <memory>
#include <unordered_map>

#include "client/ui/win32/skin_button.h"

namespace tw3::ui::win32 {

class ButtonSet {
public:
    ButtonSet() = default;
    ButtonSet(const ButtonSet&) = delete;
    ButtonSet& operator=(const ButtonSet&) = delete;

    // The button of control `id` in `window`, subclassed. Laid out again (a change of scale), the
    // same control keeps its button, marks and all; one made for another window goes.
    SkinButton& Add(HWND window, int id) {
        auto& slot = buttons_[id];
        const HWND control = GetDlgItem(window, id);
        if (slot && control && slot->Handle() == control) return *slot;
        slot = std::make_unique<SkinButton>();
        slot->Subclass(control);
        return *slot;
    }
    // Null for a control without one.
    SkinButton* Find(int id) const noexcept {
        const auto it = buttons_.find(id);
        return it == buttons_.end() ? nullptr : it->second.get();
    }
    void Clear() noexcept { buttons_.clear(); }

private:
    std::unordered_map<int, std::unique_ptr<SkinButton>> buttons_;
};

} // namespace tw3::ui::win32
