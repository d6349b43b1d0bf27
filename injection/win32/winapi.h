// The system headers of the injection library's Windows port: the suite's Windows headers alone.
#pragma once

#include "common/win32/winapi.h"
