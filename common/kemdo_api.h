// The exported functions of Kemdo.dll as the client sees them, fetched by name at run time.
#pragma once

#include <cstdint>

#include "common/crelink_api.h" // TW3_STDCALL

namespace tw3 {

// Performs one window or application function; 1 when something was done.
using KemdoFunction = int(TW3_STDCALL*)(uint32_t code);
// The same with a NUL-terminated UTF-16 text (program to start, text to type); the third
// argument is 0.
using Kemdo2Function = int(TW3_STDCALL*)(uint32_t code, const char16_t* text, uint32_t reserved);

} // namespace tw3
