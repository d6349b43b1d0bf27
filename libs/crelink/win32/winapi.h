// The one place Crelink's Windows port takes the system headers from.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <setupapi.h>

extern "C" {
// hidsdi.h first: it brings in what hidpi.h needs. The blank line keeps the order through clang-format.
#include <hidsdi.h>

#include <hidpi.h>
}
