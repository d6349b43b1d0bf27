// The Windows headers as every port of the suite takes them: lean, no min/max macros.
// A port's own winapi.h adds the few system headers that only it needs.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
