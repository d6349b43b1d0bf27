// What a key bound to one of the targets past the keyboard's own keys does: the mouse buttons,
// the double click, the window functions that Kemdo carries out, and the clipboard chords. The
// dispatch reads the row of a target instead of deciding per code.
#pragma once

#include <cstdint>
#include <iterator>

#include "common/kemdo_codes.h"
#include "common/records.h"
#include "keycodes/key_code.h"

namespace tw3::engine {

inline constexpr KeyCode kTargetScrollLeft = 0x16E;
inline constexpr KeyCode kTargetScrollRight = 0x16F;
inline constexpr KeyCode kTargetDoubleClick = 0x170;
inline constexpr KeyCode kTargetMouseLeft = 0x171;
inline constexpr KeyCode kTargetMouseRight = 0x172;
inline constexpr KeyCode kTargetMouseMiddle = 0x173;
inline constexpr KeyCode kTargetZoomOut = 0x174;
inline constexpr KeyCode kTargetZoomIn = 0x175;
inline constexpr KeyCode kTargetCopy = 0x176;
inline constexpr KeyCode kTargetCut = 0x177;
inline constexpr KeyCode kTargetPaste = 0x178;
inline constexpr KeyCode kTargetMinimise = 0x179;
inline constexpr KeyCode kTargetMaximise = 0x17A;
inline constexpr KeyCode kTargetWordProcessor = 0x17B;
inline constexpr KeyCode kTargetSpreadsheet = 0x17C;
inline constexpr KeyCode kTargetPresentation = 0x17D;
inline constexpr KeyCode kTargetCalendar = 0x17E;
// Codes from here on are never sent as keys, whether or not a row below gives them a function.
inline constexpr KeyCode kFirstSpecialTarget = kTargetScrollLeft;

// The chords hold the left Control key (its Windows virtual-key code) around a letter key.
inline constexpr uint8_t kVirtualKeyLeftControl = 0xA2;

enum class TargetAction : uint8_t {
    MouseButton, // press and release send the button transitions `press` and `release`
    DoubleClick, // a press double-clicks the left button
    Kemdo,       // a press calls Kemdo with the function code `press`
    Chord,       // a press types Control + the letter key `press` (its virtual-key code)
};

struct SpecialTarget {
    KeyCode code;
    TargetAction action;
    uint32_t press;
    uint16_t release;
};

inline constexpr SpecialTarget kSpecialTargets[] = {
    {kTargetScrollLeft, TargetAction::Kemdo, kemdo::kCodeScrollLeft, 0},
    {kTargetScrollRight, TargetAction::Kemdo, kemdo::kCodeScrollRight, 0},
    {kTargetDoubleClick, TargetAction::DoubleClick, 0, 0},
    {kTargetMouseLeft, TargetAction::MouseButton, kMouseLeftButtonDown, kMouseLeftButtonUp},
    {kTargetMouseRight, TargetAction::MouseButton, kMouseRightButtonDown, kMouseRightButtonUp},
    {kTargetMouseMiddle, TargetAction::MouseButton, kMouseMiddleButtonDown, kMouseMiddleButtonUp},
    {kTargetZoomOut, TargetAction::Kemdo, kemdo::kCodeZoomOut, 0},
    {kTargetZoomIn, TargetAction::Kemdo, kemdo::kCodeZoomIn, 0},
    {kTargetCopy, TargetAction::Chord, 'C', 0},
    {kTargetCut, TargetAction::Chord, 'X', 0},
    {kTargetPaste, TargetAction::Chord, 'V', 0},
    {kTargetMinimise, TargetAction::Kemdo, kemdo::kCodeMinimise, 0},
    {kTargetMaximise, TargetAction::Kemdo, kemdo::kCodeMaximise, 0},
    {kTargetWordProcessor, TargetAction::Kemdo, kemdo::kCodeStartWordProcessor, 0},
    {kTargetSpreadsheet, TargetAction::Kemdo, kemdo::kCodeStartSpreadsheet, 0},
    {kTargetPresentation, TargetAction::Kemdo, kemdo::kCodeStartPresentation, 0},
    {kTargetCalendar, TargetAction::Kemdo, kemdo::kCodeStartCalendar, 0},
};

// The row of a target, nullptr for a code without one. Codes fold onto the rows of the key
// identity table (a code past 0x1FF acts as the code it folds to), as the targets always have.
constexpr const SpecialTarget* SpecialTargetOf(KeyCode code) noexcept {
    const unsigned row = static_cast<unsigned>(CodeOfSlot(SlotOfCode(code))) - kFirstSpecialTarget;
    return row < std::size(kSpecialTargets) ? &kSpecialTargets[row] : nullptr;
}

// Rows in code order, one per code: a row's place is its code.
static_assert([] {
    for (unsigned i = 0; i < std::size(kSpecialTargets); ++i)
        if (kSpecialTargets[i].code != kFirstSpecialTarget + i) return false;
    return true;
}());

} // namespace tw3::engine
