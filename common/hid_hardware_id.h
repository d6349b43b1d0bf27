// Hardware IDs of the form "HID\Vid_vvvv&Pid_pppp", built from the numeric ids so the text and the
// numbers can never disagree. The HID class driver writes the ids in lower-case hex; a collection of
// a device adds "&ColNN". Freestanding, so the minidriver uses it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw3 {

// A text of a fixed number of UTF-16 units, terminators included.
template <size_t Units>
struct FixedWideText {
    char16_t units[Units];
    constexpr const char16_t* Text() const noexcept { return units; }
};

inline constexpr size_t kHidHardwareIdLength = 21; // "HID\Vid_vvvv&Pid_pppp"

// The ID with `suffix` after it and `Zeros` zero units at the end (two or more end a multi-string).
template <size_t Zeros, size_t SuffixUnits>
constexpr FixedWideText<kHidHardwareIdLength + SuffixUnits - 1 + Zeros>
HidHardwareId(uint16_t vendorId, uint16_t productId, const char16_t (&suffix)[SuffixUnits]) noexcept {
    static_assert(Zeros >= 1, "the text needs its terminator");
    FixedWideText<kHidHardwareIdLength + SuffixUnits - 1 + Zeros> id{};
    constexpr char16_t kHead[] = u"HID\\Vid_xxxx&Pid_xxxx";
    for (size_t i = 0; i < kHidHardwareIdLength; ++i) id.units[i] = kHead[i];
    auto hex = [&id](size_t at, uint16_t value) {
        for (size_t i = 0; i < 4; ++i) {
            const unsigned digit = (value >> (12 - 4 * i)) & 0xFu;
            id.units[at + i] = static_cast<char16_t>(digit < 10 ? u'0' + digit : u'a' + digit - 10);
        }
    };
    hex(8, vendorId);
    hex(17, productId);
    for (size_t i = 0; i + 1 < SuffixUnits; ++i) id.units[kHidHardwareIdLength + i] = suffix[i];
    return id; // the zeros are already there
}

} // namespace tw3
