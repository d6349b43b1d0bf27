#include "client/ui/model/display_scale.h"

#include <cstdlib>

namespace tw3::ui {

int ScaleForDpi(int dpi) noexcept {
    int best = kSkinScales.front();
    for (int percent : kSkinScales) {
        // Compared in hundredths of a DPI so that no division rounds a tie away.
        const long distance = std::labs(static_cast<long>(dpi) * 100 - static_cast<long>(percent) * kBaseDpi);
        const long bestDistance = std::labs(static_cast<long>(dpi) * 100 - static_cast<long>(best) * kBaseDpi);
        if (distance <= bestDistance) best = percent;
    }
    return best;
}

int DpiOfScale(int percent) noexcept { return kBaseDpi * percent / 100; }

int ScaleLength(int length, int percent) noexcept {
    const long long product = static_cast<long long>(length) * percent;
    long long whole = product / 100;
    long long rest = product % 100;
    if (rest < 0) rest += 100, whole -= 1; // floor, so the halves below are the same on both sides of 0
    if (rest > 50 || (rest == 50 && whole % 2 != 0)) ++whole;
    return static_cast<int>(whole);
}

ButtonRect ScaleRect(const ButtonRect& rect, int percent) noexcept {
    const int left = ScaleLength(rect.x, percent), top = ScaleLength(rect.y, percent);
    return {left, top, ScaleLength(rect.x + rect.w, percent) - left, ScaleLength(rect.y + rect.h, percent) - top};
}

int ScaleFontHeight(int height, int fromDpi, int toDpi) noexcept {
    if (height == 0 || fromDpi <= 0 || toDpi <= 0) return height;
    // Rounded half away from zero, as MulDiv does.
    const long long product = static_cast<long long>(std::abs(height)) * toDpi;
    const int scaled = static_cast<int>(std::max<long long>(1, (product + fromDpi / 2) / fromDpi));
    return height < 0 ? -scaled : scaled;
}

std::wstring SkinFileAtScale(std::wstring_view file, int percent) {
    if (percent == 100) return std::wstring(file);
    const std::size_t slash = file.find_last_of(L"\\/");
    const std::size_t at = slash == std::wstring_view::npos ? 0 : slash + 1;
    std::wstring scaled(file.substr(0, at));
    scaled += std::to_wstring(percent);
    scaled += L'\\';
    scaled += file.substr(at);
    return scaled;
}

} // namespace tw3::ui
