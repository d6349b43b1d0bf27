// The one place Crelink's Windows port takes the system headers from.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <setupapi.h>

extern "C" {
#include <hidpi.h>
#include <hidsdi.h>
}
