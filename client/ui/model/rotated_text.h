// Where a skinned button draws its text. With the rotated-text flag the rectangle is moved so that
// a line drawn at the escapement angle sits in the middle of the button, but only along the axes in
// which the turned line fits; a line wider than the button keeps that edge where it was.
#pragma once

namespace tw3::ui {

struct TextRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const TextRect&, const TextRect&) = default;
};

struct TextInsets {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The client rectangle with the insets added to its edges.
constexpr TextRect InsetRect(TextRect client, const TextInsets& in) noexcept {
    return {client.left + in.left, client.top + in.top, client.right + in.right, client.bottom + in.bottom};
}

// `extentX`, `extentY`: the text's size in its (unturned) font; escapement in tenths of a degree.
TextRect RotatedTextRect(TextRect r, int extentX, int extentY, int escapement) noexcept;

// The font weight the text is drawn with: rotated text is drawn heavy so it stays legible when turned.
constexpr int TextWeight(bool rotated) noexcept { return rotated ? 956 : 400; }

// Font height in logical units for a point size, rounded as MulDiv rounds (half away from zero).
int FontHeightForPoints(int points, int pixelsPerInch) noexcept;

} // namespace tw3::ui
