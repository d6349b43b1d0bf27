// Where a dialog opened from a button goes: beside the button, below and to the right when there is
// room, else above it, else to its left, so that the button stays in sight.
#pragma once

namespace tw3::ui {

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct ScreenPoint {
    int x = 0, y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// `key`: the button's screen rectangle; w, h: the dialog's size; screenW, screenH: the screen's.
constexpr ScreenPoint PlaceBeside(const ScreenRect& key, int w, int h, int screenW, int screenH) noexcept {
    const bool roomRight = screenW - key.right >= w;
    if (roomRight && screenH - key.bottom >= h) return {key.right, key.bottom};
    if (roomRight && key.top >= h) return {key.right, key.top - h};
    if (key.left < w) return {key.right, key.bottom};
    if (screenH - key.bottom >= h) return {key.left - w, key.bottom};
    if (key.top >= h) return {key.left - w, key.top - h};
    return {key.right, key.bottom};
}

} // namespace tw3::ui
