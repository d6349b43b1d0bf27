/*
 * Shifts a button's text rectangle to centre a turned line, and converts point sizes to font
 * heights.
 */
#include "client/ui/model/rotated_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tw3::ui {

TextRect RotatedTextRect(TextRect r, int extentX, int extentY, int escapement) noexcept {
    // Tenths of a degree to radians: pi / 1800.
    const double a = escapement * 0.0017453293;
    const int turnedWidth = static_cast<int>(std::trunc(extentX * std::cos(a)));
    const int turnedHeight = static_cast<int>(std::trunc(extentX * std::sin(a)));
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // At 900 tenths, a 60 by 12 text in a 100 wide button at 0 moves left to 50, then back 6 to
    // 44.
    if (turnedWidth < width) {
        r.left += (width - turnedWidth) / 2;
        r.left = static_cast<int>(std::trunc(r.left - extentY * std::sin(a) * 0.5));
    }
    if (turnedHeight < height) {
        r.bottom -= (height - turnedHeight) / 2;
        r.bottom = static_cast<int>(std::trunc(r.bottom + extentY * std::cos(a) * 0.5));
    }
    return r;
}

int FontHeightForPoints(int points, int pixelsPerInch) noexcept {
    const int64_t product = static_cast<int64_t>(points) * pixelsPerInch;
    // Adding half of 72 rounds: 10 points at 96 gives 996 / 72 = 13, returned as -13.
    const int64_t magnitude = (std::llabs(product) + 36) / 72;
    return -static_cast<int>(product < 0 ? -magnitude : magnitude);
}

} // namespace tw3::ui
