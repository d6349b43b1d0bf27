// Kemdo.dll's function codes: the client sends them, Kemdo carries them out. Change one only
// together with both sides.
#pragma once

#include <cstdint>

namespace tw3::kemdo {

inline constexpr uint32_t kCodeStartProgram = 0x282;
inline constexpr uint32_t kCodeTypeText = 0x291;
inline constexpr uint32_t kCodeScrollLeft = 0xBD;
inline constexpr uint32_t kCodeScrollRight = 0xBC;
inline constexpr uint32_t kCodeZoomOut = 0xD3;
inline constexpr uint32_t kCodeZoomIn = 0xD2;
inline constexpr uint32_t kCodeMinimise = 0x202;
inline constexpr uint32_t kCodeMaximise = 0x201;
inline constexpr uint32_t kCodeStartWordProcessor = 0xD4;
inline constexpr uint32_t kCodeStartSpreadsheet = 0xD5;
inline constexpr uint32_t kCodeStartPresentation = 0xD6;
inline constexpr uint32_t kCodeStartCalendar = 0xD7;

} // namespace tw3::kemdo
