// The system headers of Crelink's Windows port: the suite's Windows headers, SetupAPI and hid.dll.
#pragma once

#include "common/win32/winapi.h"

#include <setupapi.h>

extern "C" {
// hidsdi.h first: it brings in what hidpi.h needs. The blank line keeps the order through clang-format.
#include <hidsdi.h>

#include <hidpi.h>
}
