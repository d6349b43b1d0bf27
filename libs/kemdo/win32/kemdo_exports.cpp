// Kemdo.dll's exports: stdcall, plain names (see kemdo.def).
#include <cstdint>

#include "common/crelink_api.h" // TW3_STDCALL
#include "common/utf16.h"
#include "libs/kemdo/kemdo_core.h"
#include "libs/kemdo/win32/kemdo_port_win32.h"

namespace {

// A text block longer than this is not a text block: stop there rather than run through memory.
constexpr size_t kMaxTextUnits = 1u << 20;

int Perform(uint32_t code, const wchar_t* text) noexcept {
    try {
        tw3::kemdo::KemdoPortWin32 port;
        std::u16string_view view;
        if (text) {
            const char16_t* t = tw3::FromWide(text);
            view = std::u16string_view(t, tw3::BoundedLength(t, kMaxTextUnits));
        }
        return tw3::kemdo::PerformKemdo(code, view, port);
    } catch (...) {
        return 0;
    }
}

} // namespace

extern "C" {

int TW3_STDCALL Kemdo(uint32_t code) { return Perform(code, nullptr); }

int TW3_STDCALL Kemdo2(uint32_t code, const wchar_t* text, uint32_t) { return Perform(code, text); }

} // extern "C"
