// The system headers of the installer's Windows port: the suite's Windows headers and the shell.
#pragma once

#include "common/win32/winapi.h"

#include <shellapi.h>
