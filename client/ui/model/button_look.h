// Which of its five pictures a skinned button shows. Disabled wins over everything, so an indicator
// (a disabled button) shows its disabled picture whatever the mouse does; pressed wins over hover,
// and hover over marked, so a marked key still answers the mouse.
#pragma once

#include <array>
#include <cstddef>

namespace tw3::ui {

enum class Look { Normal, Hover, Pressed, Disabled, Marked };

struct ButtonState {
    bool enabled = true;
    bool pressed = false;
    bool hovering = false;
    bool marked = false;
};

constexpr Look ChooseLook(const ButtonState& s) noexcept {
    if (!s.enabled) return Look::Disabled;
    if (s.pressed) return Look::Pressed;
    if (s.hovering) return Look::Hover;
    if (s.marked) return Look::Marked;
    return Look::Normal;
}

// The five pictures of a button in the order normal, hover, pressed, disabled, marked.
template <typename Picture>
struct Looks {
    std::array<Picture, 5> pictures{};

    constexpr Picture operator[](Look look) const noexcept { return pictures[static_cast<std::size_t>(look)]; }
    static constexpr Looks All(Picture p) noexcept { return Looks{{p, p, p, p, p}}; }
    friend constexpr bool operator==(const Looks&, const Looks&) = default;
};

} // namespace tw3::ui
