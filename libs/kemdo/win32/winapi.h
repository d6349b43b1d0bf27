// The system headers of Kemdo's Windows port: the suite's Windows headers, COM and the shell.
#pragma once

#include "common/win32/winapi.h"

#include <objbase.h>
#include <shellapi.h>
